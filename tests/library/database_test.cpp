// The track database against real SQLite files.

#include "library_test_support.h"

#include "models/song_fields.h"

#include <sqlite3.h>

namespace {

// Runs a query with the plain SQLite API and answers its rows as texts.
QList<QStringList> query(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // A failed prepare leaves this null. sqlite3_finalize accepts null, so the clean-up below
    // needs no extra test.
    sqlite3_stmt *stmt = nullptr;
    QList<QStringList> rows;
    // Only the first statement in the text is compiled, and an SQL error gives an empty list
    // rather than a test failure. An UPDATE or INSERT also works here: the first step runs it and
    // answers SQLITE_DONE, so the loop ends with no rows.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                // A NULL column has no text pointer and becomes the word NULL, so a column that
                // really stores that word looks the same in the result.
                row.append(t ? QString::fromUtf8(t) : QStringLiteral("NULL"));
            }
            rows.append(row);
        }
    }
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is still open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

class DatabaseTest : public LibraryTest {
protected:
    QString dbPath() const { return dataFile(LibraryDatabase::kFileName); }
};

TEST_F(DatabaseTest, NewFileGetsTableIndexesAndVersion)
{
    LibraryDatabase db(dbPath());
    // This runs before the raw queries on purpose: query() opens without the create flag, so the
    // file has to exist by then.
    EXPECT_EQ(run(db.countTracks()), 0);
    EXPECT_EQ(query(dbPath(), "PRAGMA user_version"), (QList<QStringList>{{"2"}}));
    QStringList columns;
    // The word notnull is an SQLite keyword and needs quotes to be read as a column name. Each row
    // is joined to name, type, notnull and pk, so "path TEXT 0 1" is a nullable text column that
    // is the primary key.
    for (const QStringList &row : query(dbPath(), "SELECT name, type, \"notnull\", pk FROM pragma_table_info('tracks')"))
        columns.append(row.join(QLatin1Char(' ')));
    EXPECT_EQ(columns, (QStringList{"path TEXT 0 1", "trackName TEXT 1 0", "artistNames TEXT 0 0",
                                    "albumName TEXT 0 0", "albumId INTEGER 0 0", "trackNumber INTEGER 0 0",
                                    "trackDuration INTEGER 0 0", "genre TEXT 0 0", "imageUrl TEXT 0 0",
                                    "smallImageUrl TEXT 0 0", "platform TEXT 0 0", "mtimeMs INTEGER 0 0",
                                    "size INTEGER 0 0", "pitchResult INTEGER 0 0", "pitchCents REAL 0 0",
                                    "pitchConfidence REAL 0 0"}));
    // SQLite makes an index of its own for a text primary key and lists it with no SQL text, so
    // the condition on sql leaves just the indexes created by a statement.
    EXPECT_EQ(query(dbPath(), "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name"),
              (QList<QStringList>{{"idx_tracks_album"}, {"idx_tracks_artist"}, {"idx_tracks_genre"}, {"idx_tracks_title"}}));
    EXPECT_EQ(query(dbPath(), "SELECT count(*) FROM sqlite_master WHERE type='table'"), (QList<QStringList>{{"1"}}));
}

TEST_F(DatabaseTest, UpsertReplacesWholeRowAndLoadsEveryField)
{
    LibraryDatabase db(dbPath());
    auto song = makeSong("/m/a.mp3", "A", "X, Y", "Al", "Rock", 1000, 2);
    song->albumId = 9;
    song->imageUrl = "img";
    run(db.upsertTracks({DbTrack{song, 10, 20}}));
    // This song has a title but no artist, album or number. Writing it over the full row shows
    // whether an upsert keeps old values where the new song has none. The same batch also inserts
    // a new path.
    auto changed = makeSong("/m/a.mp3", "A2");
    run(db.upsertTracks({DbTrack{changed, 30, 40}, DbTrack{makeSong("/m/b.mp3", "B"), 1, 2}}));

    QList<DbTrack> tracks = run(db.loadAllTracks());
    ASSERT_EQ(tracks.size(), 2);
    // The test relies on no order from the load. Sorting by path puts a.mp3 at index 0.
    std::sort(tracks.begin(), tracks.end(), [](auto &l, auto &r) { return l.song->path < r.song->path; });
    EXPECT_EQ(tracks[0].song->trackName, "A2");
    EXPECT_FALSE(tracks[0].song->artistNames); // the old row's values are gone
    EXPECT_FALSE(tracks[0].song->albumId);
    EXPECT_EQ(tracks[0].mtimeMs, 30);
    EXPECT_EQ(tracks[0].size, 40);

    // The full song is written back over the sparse one, so the same row now goes from missing
    // values to present ones.
    run(db.upsertTracks({DbTrack{song, 10, 20}}));
    tracks = run(db.loadAllTracks());
    std::sort(tracks.begin(), tracks.end(), [](auto &l, auto &r) { return l.song->path < r.song->path; });
    const Song &read = *tracks[0].song;
    EXPECT_EQ(read.artistNames, "X, Y");
    EXPECT_EQ(read.albumName, "Al");
    EXPECT_EQ(read.albumId, 9);
    EXPECT_EQ(read.trackNumber, 2);
    EXPECT_EQ(read.trackDuration, 1000);
    EXPECT_EQ(read.genre, "Rock");
    EXPECT_EQ(read.imageUrl, "img");
    // The platform was not set in this test; makeSong fills it from kThisPlatform.
    EXPECT_EQ(read.platform, "macos");
}

// A song whose every field of the shared table holds its own value comes back whole
// from the JSON form, from the track database and, for the fields the metadata cache
// keeps, from a cache entry.
TEST_F(DatabaseTest, EveryFieldOfTheTableSurvivesJsonDatabaseAndCache)
{
    Song song;
    int n = 0;
    // The generic lambda is called once per field, with a different type each time. F::song is a
    // pointer to the Song member that the field stands for, so the same body can write and compare
    // members of different types.
    song_fields::forEach([&](const auto &field) {
        using F = std::remove_cvref_t<decltype(field)>;
        auto &value = song.*F::song;
        // The counter goes into each value, so no two fields hold the same one and a mix-up of two
        // columns shows. The third field gets 103 if it is a number, or a text ending in "-3".
        ++n;
        // The choice has to be made at compile time, since a number does not fit the text members,
        // nor a text the numeric ones.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::optional<qint64>>)
            value = 100 + n;
        else
            value = QStringLiteral("/%1-%2").arg(QString::fromUtf8(field.name)).arg(n);
    });
    // The 11 shared fields, with mtimeMs, size and the three pitch columns, make up the 16 columns
    // checked in the first test. A field added to the table fails here until the count is updated.
    ASSERT_EQ(n, 11);
    // With cachedOnly set, fields whose F::cached is false are passed over, because a cache entry
    // does not carry them.
    auto expectSame = [&song](const Song &other, const char *where, bool cachedOnly = false) {
        song_fields::forEach([&](const auto &field) {
            using F = std::remove_cvref_t<decltype(field)>;
            if (!cachedOnly || F::cached) {
                EXPECT_EQ(other.*F::song, song.*F::song) << where << ": " << field.name;
            }
        });
    };

    // The document only lends its allocator. It has to outlive the JSON values built with it,
    // including those of the cache entry at the end.
    rapidjson::Document doc;
    expectSame(Song::fromJson(song.toJson(doc.GetAllocator())), "JSON");

    LibraryDatabase db(dbPath());
    run(db.upsertTracks({DbTrack{std::make_shared<Song>(song), 1, 2}}));
    const QList<DbTrack> tracks = run(db.loadAllTracks());
    ASSERT_EQ(tracks.size(), 1);
    expectSame(*tracks[0].song, "database");

    CachedMetadata entry;
    song_fields::copyToCache(song, entry);
    // Starts out empty, so a cached field that either copy step forgets stays unset and fails the
    // comparison.
    Song fromCache;
    song_fields::copyFromCache(CachedMetadata::fromJson(entry.toJson(doc.GetAllocator())), fromCache);
    expectSame(fromCache, "metadata cache", true);
}

TEST_F(DatabaseTest, HostileTextIsStoredAsData)
{
    LibraryDatabase db(dbPath());
    // Both kinds of quote, a semicolon and a comment mark would break or extend a statement built
    // by joining texts.
    const QString evil = QStringLiteral("/m/it's\"; DROP TABLE tracks; --.mp3");
    run(db.upsertTracks({DbTrack{makeSong(evil, "x'); DELETE FROM tracks; --"), 1, 1}}));
    // The path now passes through the delete as well. The row stays only if the stored path equals
    // the one in the set, character for character.
    run(db.deleteTracksNotIn({evil}));
    const QList<DbTrack> tracks = run(db.loadAllTracks());
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].song->path, evil);
    EXPECT_EQ(tracks[0].song->trackName, "x'); DELETE FROM tracks; --");
}

TEST_F(DatabaseTest, ManyRowsLoadWholeInTableOrderAcrossChunks)
{
    // More rows than two chunks, with hundreds of distinct artists and albums (the
    // text tables grow several times), empty and missing texts among them.
    const int count = 2 * LibraryDatabase::kLoadChunk + 7;
    SongList songs;
    for (int n = 0; n < count; ++n) {
        std::optional<QString> artist = QStringLiteral("Artist %1").arg(n % 300);
        // The missing case is tested before the empty one, so a multiple of both, such as 0 or
        // 8633 (97 * 89), gets no artist. 89 gets an empty one.
        if (n % 97 == 0)
            artist = std::nullopt;
        else if (n % 89 == 0)
            artist = QString(QLatin1String(""));
        songs.append(makeSong(QStringLiteral("/m/%1.flac").arg(n), QStringLiteral("T%1").arg(n), artist,
                              QStringLiteral("Album %1").arg(n % 1000), n % 3 ? std::optional<QString>("Rock") : std::nullopt,
                              n));
    }
    storeTracks(songs);

    LibraryDatabase db(dbPath());
    QList<qsizetype> chunkSizes;
    QList<DbTrack> chunked;
    EXPECT_TRUE(run(db.loadAllTracksInChunks([&](QList<DbTrack> chunk) {
        chunkSizes.append(chunk.size());
        chunked.append(chunk);
    })));
    // The last call brings only the remaining 7 rows, and no empty chunk follows it.
    EXPECT_EQ(chunkSizes, (QList<qsizetype>{LibraryDatabase::kLoadChunk, LibraryDatabase::kLoadChunk, 7}));
    const QList<DbTrack> tracks = run(db.loadAllTracks());
    ASSERT_EQ(tracks.size(), count);
    ASSERT_EQ(chunked.size(), count);
    for (int n = 0; n < count; ++n) {
        SCOPED_TRACE(n);
        // Both ways of loading are held against the stored list at the same index. Nothing is
        // sorted first, so this also checks the order of the rows.
        for (const Song *read : {tracks[n].song.get(), chunked[n].song.get()}) {
            const Song &stored = *songs[n];
            ASSERT_EQ(read->path, stored.path);
            EXPECT_EQ(read->trackName, stored.trackName);
            EXPECT_EQ(read->artistNames, stored.artistNames);
            // A missing artist and an empty one must stay different: row 0 reads as no value, row
            // 89 as an empty text.
            EXPECT_EQ(read->artistNames && read->artistNames->isEmpty(), n % 97 != 0 && n % 89 == 0);
            EXPECT_EQ(read->albumName, stored.albumName);
            EXPECT_EQ(read->genre, stored.genre);
            EXPECT_EQ(read->trackDuration, stored.trackDuration);
        }
    }
    // Repeating texts are read once and shared by the songs that hold them, in one
    // chunk and across chunks.
    EXPECT_EQ(tracks[1].song->albumName->constData(), tracks[1001].song->albumName->constData());
    // Equal data pointers mean one shared buffer, not just equal texts. Rows 1 and 5001 both hold
    // "Album 1" (n % 1000), and rows 1 and 5101 both hold "Artist 1" (n % 300). With kLoadChunk
    // from 2548 to 5001 these rows exist and lie in different chunks; change the indexes if it
    // leaves that range.
    EXPECT_EQ(tracks[1].song->albumName->constData(), tracks[5001].song->albumName->constData());
    EXPECT_EQ(tracks[1].song->artistNames->constData(), tracks[301].song->artistNames->constData());
    EXPECT_EQ(tracks[1].song->artistNames->constData(), tracks[5101].song->artistNames->constData());
}

TEST_F(DatabaseTest, DeleteNotInUsesChunksOf400AndEmptySetClears)
{
    LibraryDatabase db(dbPath());
    QList<DbTrack> tracks;
    for (int n = 0; n < 1010; ++n)
        tracks.append(DbTrack{makeSong(QStringLiteral("/m/%1.mp3").arg(n), "t"), 1, 1});
    run(db.upsertTracks(tracks));

    QList<int> placeholders;
    // Set after the upsert. Each question mark in a DELETE is one bound path, so the counts show
    // how the work was divided.
    db._setStatementObserver([&](const QString &sql) {
        if (sql.startsWith(QStringLiteral("DELETE")))
            placeholders.append(int(sql.count(QLatin1Char('?'))));
    });
    QSet<QString> keep;
    for (int n = 1000; n < 1010; ++n)
        keep.insert(QStringLiteral("/m/%1.mp3").arg(n));
    // A path to keep that has no row is harmless: it adds nothing, and the count below stays 10,
    // not 11.
    keep.insert(QStringLiteral("/not/in/db.mp3"));
    run(db.deleteTracksNotIn(keep));
    // Of 1010 rows 10 are kept, so 1000 go, in statements of 400, 400 and 200. The bound paths are
    // those to delete, not those to keep.
    EXPECT_EQ(placeholders, (QList<int>{400, 400, 200}));
    EXPECT_EQ(run(db.countTracks()), 10);

    // An empty set means keep nothing and removes every row, so a caller must not pass one to mean
    // "unknown".
    run(db.deleteTracksNotIn({}));
    EXPECT_EQ(run(db.countTracks()), 0);
}

TEST_F(DatabaseTest, NullNumbersLoadAsZeroButABadRowEmptiesTheLoad)
{
    {
        // Each database object lives in its own block, so it is gone before the raw connection
        // changes the file.
        LibraryDatabase db(dbPath());
        run(db.upsertTracks({DbTrack{makeSong("/m/a.mp3", "A"), 5, 6}}));
    }
    query(dbPath(), "UPDATE tracks SET mtimeMs = NULL, size = NULL");
    {
        LibraryDatabase db(dbPath());
        const QList<DbTrack> tracks = run(db.loadAllTracks());
        ASSERT_EQ(tracks.size(), 1);
        EXPECT_EQ(tracks[0].mtimeMs, 0);
        EXPECT_EQ(tracks[0].size, 0);
    }
    // SQLite allows NULL in a primary key that is not an INTEGER one, so this row is accepted
    // although it has no path.
    query(dbPath(), "INSERT INTO tracks (path, trackName) VALUES (NULL, 'no path')");
    {
        LibraryDatabase db(dbPath());
        StderrCapture err;
        // One row without a path makes the whole load answer nothing, even the good row. The
        // database stays usable: the count still sees both rows.
        EXPECT_TRUE(run(db.loadAllTracks()).isEmpty());
        EXPECT_EQ(run(db.countTracks()), 2);
        EXPECT_TRUE(err.text().contains("reading tracks failed"));
    }
}

// Every kind of measured pitch, and none, comes back from the database as written.
TEST_F(DatabaseTest, MeasuredPitchRoundTrip)
{
    using R = MeasuredPitch::Result;
    const std::optional<MeasuredPitch> cases[] = {
        std::nullopt,
        MeasuredPitch{R::pitched, 12.25, 0.8},
        MeasuredPitch{R::pitched, -50.0, 0.0},
        MeasuredPitch{R::noClearPitch},
        MeasuredPitch{R::undecodable},
    };
    LibraryDatabase db(dbPath());
    QList<DbTrack> written;
    for (size_t k = 0; k < std::size(cases); ++k) {
        // The index goes into the path, so sorting by path restores the order of the cases. This
        // holds up to ten cases, as "10" would sort before "2".
        auto song = makeSong(QStringLiteral("/m/%1.mp3").arg(k), QStringLiteral("T"));
        song->measuredPitch = cases[k];
        written.append(DbTrack{song, 1, 2});
    }
    run(db.upsertTracks(written));
    QList<DbTrack> tracks = run(db.loadAllTracks());
    ASSERT_EQ(tracks.size(), qsizetype(std::size(cases)));
    std::sort(tracks.begin(), tracks.end(), [](auto &l, auto &r) { return l.song->path < r.song->path; });
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(tracks[k].song->measuredPitch, cases[k]) << k;

    // A value SQLite holds in a shape no build writes reads as not measured, and
    // the row is still read.
    query(dbPath(), "UPDATE tracks SET pitchResult = 1, pitchCents = 'x' WHERE path = '/m/1.mp3'");
    // The column takes any integer, but 99 stands for no result. The row before it was given a
    // text in a REAL column, which SQLite keeps as text when it does not look like a number.
    query(dbPath(), "UPDATE tracks SET pitchResult = 99 WHERE path = '/m/3.mp3'");
    tracks = run(db.loadAllTracks());
    std::sort(tracks.begin(), tracks.end(), [](auto &l, auto &r) { return l.song->path < r.song->path; });
    ASSERT_EQ(tracks.size(), qsizetype(std::size(cases)));
    EXPECT_FALSE(tracks[1].song->measuredPitch);
    EXPECT_FALSE(tracks[3].song->measuredPitch);
}

// A database of the first shape (no pitch columns, version 1) gets the columns added
// on open; its rows are kept and read as not measured, and can then be measured.
TEST_F(DatabaseTest, FirstShapeDatabaseIsMigratedWithoutLoss)
{
    // sqlite3_open creates a missing file but not a missing directory.
    QDir().mkpath(QFileInfo(dbPath()).absolutePath());
    {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath()).constData(), &raw), SQLITE_OK);
        // The INSERT names no columns, so its 13 values must follow the order of the CREATE TABLE:
        // albumId 3, trackNumber 4, trackDuration 5000, mtimeMs 7 and size 8, as checked below.
        const char *schema =
            "CREATE TABLE tracks (path TEXT PRIMARY KEY, trackName TEXT NOT NULL, artistNames TEXT, albumName TEXT, "
            "albumId INTEGER, trackNumber INTEGER, trackDuration INTEGER, genre TEXT, imageUrl TEXT, "
            "smallImageUrl TEXT, platform TEXT, mtimeMs INTEGER, size INTEGER);"
            "CREATE INDEX idx_tracks_title ON tracks(trackName);"
            "INSERT INTO tracks VALUES ('/m/old.mp3', 'Old', 'A', 'Al', 3, 4, 5000, 'Rock', NULL, NULL, 'macos', 7, 8);"
            "PRAGMA user_version = 1;";
        ASSERT_EQ(sqlite3_exec(raw, schema, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    {
        // The same file's bytes opened from memory are migrated and read alike, and the
        // file itself is left as it was.
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // This has to come before the block that opens the file by its path, because that open
        // migrates the file and the version would no longer be 1.
        const auto inMemory = LibraryDatabase::fromImage(file.readAll());
        const QList<DbTrack> tracks = run(inMemory->loadAllTracks());
        ASSERT_EQ(tracks.size(), 1);
        EXPECT_EQ(tracks[0].song->trackName, "Old");
        EXPECT_FALSE(tracks[0].song->measuredPitch);
        EXPECT_EQ(query(dbPath(), "PRAGMA user_version"), (QList<QStringList>{{"1"}}));
    }
    {
        LibraryDatabase db(dbPath());
        QList<DbTrack> tracks = run(db.loadAllTracks());
        ASSERT_EQ(tracks.size(), 1);
        const Song &old = *tracks[0].song;
        EXPECT_EQ(old.trackName, "Old");
        EXPECT_EQ(old.albumName, "Al");
        EXPECT_EQ(old.trackNumber, 4);
        EXPECT_EQ(old.trackDuration, 5000);
        EXPECT_EQ(tracks[0].mtimeMs, 7);
        EXPECT_EQ(tracks[0].size, 8);
        EXPECT_FALSE(old.measuredPitch);

        // The loaded track is changed and written back whole. An upsert replaces the full row, so
        // a new song holding only the pitch would lose the old title and album.
        tracks[0].song->measuredPitch = MeasuredPitch{MeasuredPitch::Result::pitched, 11.5, 0.9};
        run(db.upsertTracks(tracks));
    }
    EXPECT_EQ(query(dbPath(), "PRAGMA user_version"), (QList<QStringList>{{"2"}}));
    EXPECT_EQ(query(dbPath(), "SELECT trackName, pitchResult, pitchCents, pitchConfidence FROM tracks"),
              (QList<QStringList>{{"Old", "1", "11.5", "0.9"}}));
    // A new object reads the file, so the pitch must come from the stored row and not from the
    // song changed above.
    LibraryDatabase again(dbPath());
    const QList<DbTrack> tracks = run(again.loadAllTracks());
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].song->measuredPitch, (MeasuredPitch{MeasuredPitch::Result::pitched, 11.5, 0.9}));
}

TEST_F(DatabaseTest, UnopenableFileDisablesTheDatabaseForTheRun)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> prepare;
    };
    // The two fail at different points: SQLite cannot open a directory at all, while a file of
    // wrong bytes is usually found out at the first read.
    const std::vector<Case> cases = {
        {"not a database", [this](const QString &p) { writeFile(p, QByteArray(4096, 'x')); }},
        {"a directory", [](const QString &p) { QDir().mkpath(p); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file name, for example case-a-directory.db, so nothing is left
        // over from the case before.
        const QString path = dataFile(QStringLiteral("case-%1.db").arg(QString::fromUtf8(c.name).replace(' ', '-')));
        c.prepare(path);
        const QByteArray before = readFile(path);
        LibraryDatabase db(path);
        StderrCapture err;
        try {
            run(db._openDb());
            // ADD_FAILURE records the failure without throwing, so the catch below cannot hide it.
            ADD_FAILURE() << "the open succeeded";
        } catch (const std::exception &) {
        }
        EXPECT_TRUE(db.isDisabled());
        // Once disabled, the ordinary calls do not throw: the count is 0, the load is empty and
        // the write is dropped. Only _openDb reports the state.
        EXPECT_EQ(run(db.countTracks()), 0);
        EXPECT_TRUE(run(db.loadAllTracks()).isEmpty());
        run(db.upsertTracks({DbTrack{makeSong("/m/a.mp3", "A"), 1, 1}}));
        try {
            run(db._openDb());
            ADD_FAILURE() << "the second open succeeded";
        } catch (const std::exception &error) {
            // A later open answers with this fixed text instead of SQLite's own error.
            EXPECT_STREQ(error.what(), "LibraryDatabase disabled");
        }
        EXPECT_EQ(readFile(path), before); // the user's file is left as it was
        EXPECT_EQ(err.text().count(QStringLiteral("LibraryDatabase:")), 1); // said once
    }
}

} // namespace
