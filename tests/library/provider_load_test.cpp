// The library's start-up load: from the database, or once from the legacy snapshot.

#include "library_test_support.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

// Stands in for the player and records what the library asks of it. The hook runs inside the
// library's own call, so a test can look at the library's state at that very moment.
class FakePlayer : public PlayerProvider {
public:
    std::function<void()> onLoadLastPlayedSong;
    int loadLastPlayedSongCalls = 0;
    PlaylistPtr albumPlaylist, artistPlaylist;
    QList<std::pair<int, PlaylistPtr>> played;

    void loadLastPlayedSong() override
    {
        ++loadLastPlayedSongCalls;
        // Calling an empty std::function throws, so a test that sets no hook needs this check.
        if (onLoadLastPlayedSong)
            onLoadLastPlayedSong();
    }
    void setSelectedAlbumPlaylist(PlaylistPtr p) override { albumPlaylist = std::move(p); }
    void setSelectedArtistPlaylist(PlaylistPtr p) override { artistPlaylist = std::move(p); }
    // co_return makes this a coroutine, as the Task return type needs; it waits for nothing, so
    // the call is complete once it is recorded.
    QCoro::Task<void> playFromPlaylist(int index, PlaylistPtr p) override
    {
        played.append({index, std::move(p)});
        co_return;
    }
};

// The songs go inside the "allSongList" array, and rest holds the other members without the outer
// braces. Replacing rest replaces all three of them, so a test that passes its own must name each
// list it wants present.
QByteArray snapshot(const QByteArray &songs, const QByteArray &rest = R"("artistList":[{"name":"Snap"}],"genres":["g"],"albums":[])")
{
    return "{\"allSongList\":[" + songs + "]," + rest + "}";
}

class LoadTest : public LibraryTest {};

TEST_F(LoadTest, LoadsFromDatabaseSortedWithDerivedListsAndSeededCache)
{
    // A stored folder is what makes needsFolderPrompt() answer false below; the test with an empty
    // start stores none and gets true.
    Preferences::setFolderPaths({QStringLiteral("/music")});
    // Stored as charlie, Alpha, bravo, so the sorted result cannot come from the table's order.
    // The number after the list is the modification time given to the rows, and is looked for in
    // the cache further down.
    storeTracks({makeSong("/m/c.mp3", "charlie", "Zed, Amy", "Two", "Rock", 3),
                 makeSong("/m/a.mp3", "Alpha", "amy", "One", "Jazz", 1),
                 makeSong("/m/b.mp3", "bravo", "Zed", "One", "Rock", 2)},
                4242);
    FakePlayer player;
    bool songsThereWhenPlayerAsked = false;
    // The size is read while the player is being asked, since a check after the load could not
    // tell which came first. The player can restore its last song only when the list is already
    // filled.
    player.onLoadLastPlayedSong = [&] { songsThereWhenPlayerAsked = LibraryProvider::filteredSongList()->size() == 3; };
    PlayerProvider::setInstance(&player);

    int notifications = 0;
    // Taken directly so that the signal can be connected while the load is still under way; a
    // connection made after it could miss the notification.
    LibraryProvider *library = LibraryProvider::i();
    m_library = library;
    EXPECT_FALSE(library->needsFolderPrompt());
    QObject::connect(library, &LibraryProvider::changed, [&] { ++notifications; });
    ASSERT_TRUE(waitUntil([&] { return library->loaded; }));

    EXPECT_EQ(titles(library->allSongList), (QStringList{"Alpha", "bravo", "charlie"}));
    EXPECT_EQ(titles(*LibraryProvider::filteredSongList()), (QStringList{"Alpha", "bravo", "charlie"}));
    EXPECT_EQ(library->songCount(), 3);
    // "Zed, Amy" is split at the comma into "Zed" and " Amy". The leading space keeps " Amy" apart
    // from "amy" and sorts it first, and "Zed", found in two songs, is listed once.
    EXPECT_EQ(artistNames(library->artistList), (QStringList{" Amy", "amy", "Zed"})); // lower-cased order, pieces keep their space
    EXPECT_EQ(library->filteredArtistList.size(), 3);
    EXPECT_EQ(library->genres, (QStringList{"Jazz", "Rock"}));
    // An album is its name together with its artist text, so the name "One" counts twice.
    EXPECT_EQ(library->albums.size(), 3); // (Two, Zed), (One, amy), (One, Zed)
    EXPECT_EQ(library->filteredAlbums.size(), 3);
    EXPECT_EQ(player.loadLastPlayedSongCalls, 1);
    EXPECT_TRUE(songsThereWhenPlayerAsked);
    EXPECT_GE(notifications, 1);
    // The cache is filled from the rows, with the time stored beside each song, and not by reading
    // the audio files, which do not exist here.
    const CachedMetadata *cached = library->metadataCache.find(QStringLiteral("/m/b.mp3"));
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->mtimeMs, 4242);
    EXPECT_EQ(cached->artistNames, "Zed");
    EXPECT_EQ(library->metadataCache.size(), 3);
}

TEST_F(LoadTest, EmptyStartPromptsForFolders)
{
    LibraryProvider *library = LibraryProvider::i();
    m_library = library;
    EXPECT_TRUE(library->needsFolderPrompt());
    ASSERT_TRUE(waitUntil([&] { return library->loaded; }));
    EXPECT_TRUE(library->allSongList.isEmpty());
    EXPECT_EQ(library->songCount(), 0);
}

TEST_F(LoadTest, SnapshotImportReadsFileAndWritesTheDatabase)
{
    // The two songs cover both ends of the reading rules: the first has a fractional number form,
    // an empty image and its own platform, the second leaves those keys out. They stand in the
    // order b, a, so the import has to sort them as well.
    writeFile(dataFile(LibraryProvider::kSnapshotFileName),
              snapshot(R"({"trackName":"b","path":"/m/b.mp3","albumId":12.0,"imageUrl":"","platform":"ios"},)"
                       R"({"trackName":"a","path":"/nowhere/a.mp3","genre":"Pop"})",
                       R"("artistList":[{"name":"Snap","totalSongs":2}],"genres":["Old"],"albums":[{"albumName":"X","artistNames":"Y"}])"));
    LibraryProvider *library = loadLibrary();
    ASSERT_EQ(library->allSongList.size(), 2);
    EXPECT_EQ(titles(library->allSongList), (QStringList{"a", "b"}));
    const Song &b = *library->allSongList[1];
    EXPECT_EQ(b.albumId, 12);
    EXPECT_FALSE(b.imageUrl);
    EXPECT_EQ(b.platform, "ios");
    // The song record itself reads a missing platform as unset; the import fills it in, and keeps
    // "ios" where the file names one.
    EXPECT_EQ(library->allSongList[0]->platform, "macos");
    // These songs name no artist or album, so the one artist and the one album can come only from
    // the snapshot's own lists. Genres differ: "Old" belongs to no song and disappears.
    ASSERT_EQ(library->artistList.size(), 1);
    EXPECT_EQ(library->artistList[0].totalSongs, 2);
    EXPECT_EQ(library->genres, (QStringList{"Pop"})); // recomputed from the songs
    EXPECT_EQ(library->albums.size(), 1);
    EXPECT_EQ(library->songCount(), 2);

    // Lets go of the library's own database object first, then opens the file afresh, so the rows
    // checked are those that reached the disk.
    LibraryDatabase::_resetForTests();
    LibraryDatabase db(dataFile(LibraryDatabase::kFileName));
    const QList<DbTrack> stored = run(db.loadAllTracks());
    ASSERT_EQ(stored.size(), 2);
    for (const DbTrack &track : stored) {
        EXPECT_EQ(track.mtimeMs, 0); // neither file exists
        EXPECT_EQ(track.size, 0);
    }
}

TEST_F(LoadTest, SnapshotInDocumentsIsCopiedAndKept)
{
    const QByteArray text = snapshot(R"({"trackName":"d","path":"/m/d.mp3"})");
    // The data folder has no snapshot here, so the load has to find this one. It is copied byte
    // for byte and the original stays where it was.
    writeFile(documentsFile(LibraryProvider::kSnapshotFileName), text);
    LibraryProvider *library = loadLibrary();
    EXPECT_EQ(titles(library->allSongList), (QStringList{"d"}));
    EXPECT_EQ(readFile(dataFile(LibraryProvider::kSnapshotFileName)), text);
    EXPECT_EQ(readFile(documentsFile(LibraryProvider::kSnapshotFileName)), text);
}

TEST_F(LoadTest, DatabaseWinsOverSnapshotOnceItHasTracks)
{
    // Both sources hold one song under different titles, so the title that appears tells which one
    // was used.
    storeTracks({makeSong("/m/db.mp3", "from db")});
    writeFile(dataFile(LibraryProvider::kSnapshotFileName), snapshot(R"({"trackName":"snap","path":"/m/s.mp3"})"));
    LibraryProvider *library = loadLibrary();
    EXPECT_EQ(titles(library->allSongList), (QStringList{"from db"}));
}

TEST_F(LoadTest, BadSnapshotsPrintTheLineWriteNothingAndStillLoad)
{
    // The cases fail while reading, parsing or converting. The truncated text ends after 30 bytes,
    // just behind the quote that opens the value of "trackName". The huge one shows its error only
    // after 20 MiB of spaces. For the directory the text is not used, as nothing can be written
    // there.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"not JSON", "this is not json"},
        {"truncated", snapshot(R"({"trackName":"a","path":"/a"})").left(30)},
        {"top level array", "[]"},
        {"song without trackName", snapshot(R"({"trackName":"a","path":"/a"},{"path":"/b"})")},
        {"albumId as text", snapshot(R"({"trackName":"a","path":"/a","albumId":"12"})")},
        {"genres missing", R"({"allSongList":[],"artistList":[],"albums":[]})"},
        {"huge and broken", "{\"allSongList\":[" + QByteArray(20 * 1024 * 1024, ' ') + "{]}"},
        {"a directory", QByteArray()},
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name);
        const QString path = dataFile(LibraryProvider::kSnapshotFileName);
        QFile::remove(path);
        QDir(path).removeRecursively();
        if (std::string(name) == "a directory")
            QDir().mkpath(path);
        else
            writeFile(path, text);

        StderrCapture err;
        LibraryProvider *library = loadLibrary();
        const QString printed = err.text();
        EXPECT_TRUE(printed.contains(QStringLiteral("ERROR (readLibraryFile): "))) << printed.toStdString();
        EXPECT_TRUE(library->loaded);
        // Nothing may be stored, even where the first song was good, as in the case without
        // "trackName". The next case depends on this too: with tracks in the database its snapshot
        // would not be read.
        EXPECT_EQ(run(LibraryDatabase::i()->countTracks()), 0);
        if (std::string(name) != "a directory") {
            EXPECT_EQ(readFile(path), text); // the user's file is untouched
        }
        LibraryProvider::_resetForTests();
        m_library = nullptr;
    }
}

TEST_F(LoadTest, SongsFilledBeforeAFailureStayButAreNotStored)
{
    // The songs convert, then "artistList" has the wrong type.
    writeFile(dataFile(LibraryProvider::kSnapshotFileName),
              R"({"allSongList":[{"trackName":"kept","path":"/k"}],"artistList":{},"genres":[],"albums":[]})");
    StderrCapture err;
    LibraryProvider *library = loadLibrary();
    EXPECT_TRUE(err.text().contains("ERROR (readLibraryFile): "));
    EXPECT_EQ(titles(library->allSongList), (QStringList{"kept"}));
    // With the table still empty, the next start turns to the snapshot again instead of taking a
    // partial import for the whole library.
    EXPECT_EQ(run(LibraryDatabase::i()->countTracks()), 0);
}

TEST_F(LoadTest, LoadOverManyChunksDerivesListsInTableOrder)
{
    // Enough songs for several chunks; albums and artists recur across chunks, some
    // songs have two artists and some album names need trimming.
    const int count = 3 * LibraryDatabase::kLoadChunk + 11;
    SongList songs;
    QStringList paths;
    for (int n = 0; n < count; ++n) {
        // For n = 10 this gives the artists "Artist 70,  Guest 10" and the album " Album 30 ". The
        // guest's piece keeps its two leading spaces, while the album name has to be trimmed
        // before it is compared.
        QString artists = QStringLiteral("Artist %1").arg((n * 7) % 501);
        if (n % 10 == 0)
            artists += QStringLiteral(",  Guest %1").arg(n % 13);
        const QString album = (n % 5 ? QStringLiteral("Album %1") : QStringLiteral(" Album %1 ")).arg((n * 3) % 1201);
        paths.append(QStringLiteral("/m/%1.mp3").arg(n));
        // Titles count down while n counts up, so the order of the sorted song list differs from
        // the order of the table, which the albums and the cache must follow.
        songs.append(makeSong(paths.last(), QStringLiteral("t%1").arg(count - n), artists, album,
                              QStringLiteral("G%1").arg(n % 7)));
    }
    storeTracks(songs);

    // Albums in order of first appearance in the table (the order of storing);
    // artists by lower-cased name, each piece once with its spaces.
    QList<library_rules::AlbumKey> expectedAlbums;
    QSet<library_rules::AlbumKey> albumsSeen;
    QSet<QString> artistsSeen;
    for (const SongPtr &song : songs) {
        const auto key = library_rules::albumKeyOf(*song);
        // A song without a usable album gives no key and adds no album. The set answers whether a
        // key was met before; the list keeps the order in which the keys first came.
        if (key && !albumsSeen.contains(*key)) {
            albumsSeen.insert(*key);
            expectedAlbums.append(*key);
        }
        for (const QString &piece : library_rules::artistPieces(song->artistNames))
            artistsSeen.insert(piece);
    }
    QStringList expectedArtists(artistsSeen.begin(), artistsSeen.end());
    // The guests' leading spaces put them before every "Artist". No two pieces are equal once
    // lower-cased, so the expected order is fixed although std::sort does not keep ties in place.
    std::sort(expectedArtists.begin(), expectedArtists.end(),
              [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });

    LibraryProvider *library = loadLibrary();
    ASSERT_EQ(library->allSongList.size(), count);
    // Titles compare as text, so "t10" comes before "t2". Checking that the list is sorted avoids
    // building a second expected list.
    EXPECT_TRUE(std::is_sorted(library->allSongList.begin(), library->allSongList.end(),
                               [](const SongPtr &a, const SongPtr &b) { return a->trackName.toLower() < b->trackName.toLower(); }));
    EXPECT_EQ(LibraryProvider::filteredSongList()->size(), count);
    QList<library_rules::AlbumKey> albums;
    for (const Album &album : library->albums)
        albums.append({album.albumName, album.artistNames});
    EXPECT_EQ(albums, expectedAlbums);
    EXPECT_EQ(library->filteredAlbums.size(), library->albums.size());
    EXPECT_EQ(artistNames(library->artistList), expectedArtists);
    EXPECT_EQ(library->filteredArtistList.size(), expectedArtists.size());
    EXPECT_EQ(library->genres, (QStringList{"G0", "G1", "G2", "G3", "G4", "G5", "G6"}));
    EXPECT_EQ(library->metadataCache.keys(), paths); // table order
    EXPECT_EQ(library->songCount(), count);
}

TEST_F(LoadTest, GenreFilterChosenBeforeTheLoadStillFilters)
{
    // The genre filter belongs to the process: a library made while it is set lists
    // that genre's songs and albums only.
    storeTracks({makeSong("/m/a.mp3", "a", "X", "One", "Jazz"), makeSong("/m/b.mp3", "b", "Y", "Two", "Rock"),
                 makeSong("/m/c.mp3", "c", "X", "Three", "Jazz")});
    // Both are static, so they can be set before there is a library object and are in force while
    // the lists are being filled.
    LibraryProvider::selectedGenre = QStringLiteral("Jazz");
    LibraryProvider::genreFilterActive = true;
    LibraryProvider *library = loadLibrary();
    // The filter narrows the filtered lists and leaves the full ones whole: three songs and three
    // albums are kept, two of each are shown.
    EXPECT_EQ(titles(library->allSongList), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(titles(*LibraryProvider::filteredSongList()), (QStringList{"a", "c"}));
    QStringList albums;
    for (const Album &album : library->filteredAlbums)
        albums.append(album.albumName);
    EXPECT_EQ(albums, (QStringList{"One", "Three"}));
    EXPECT_EQ(library->albums.size(), 3);
}

TEST_F(LoadTest, UnreadableRowAfterTheFirstChunksLoadsNothing)
{
    SongList songs;
    // These rows fill the first chunk and begin the second. The bad row added below is the last of
    // the second chunk, so a full chunk has already been read when the failure comes.
    for (int n = 0; n < LibraryDatabase::kLoadChunk + 5; ++n)
        songs.append(makeSong(QStringLiteral("/m/%1.mp3").arg(n), QStringLiteral("t%1").arg(n), "A", "B", "G"));
    storeTracks(songs);
    {
        // A text where a number belongs, in the table's last row.
        LibraryDatabase db(dataFile(LibraryDatabase::kFileName));
        run(db.upsertTracks({DbTrack{makeSong("/m/zz.mp3", "bad"), 1, 1}}));
    }
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dataFile(LibraryDatabase::kFileName)).constData(), &raw), SQLITE_OK);
    // SQLite keeps a text in a number column when it cannot convert it, so the update succeeds and
    // the wrong type shows up only when the row is read.
    ASSERT_EQ(sqlite3_exec(raw, "UPDATE tracks SET trackDuration = 'long' WHERE path = '/m/zz.mp3'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    StderrCapture err;
    LibraryProvider *library = loadLibrary();
    EXPECT_TRUE(err.text().contains("LibraryDatabase: reading tracks failed"));
    // Songs from the chunk that read well must be dropped again: a partial library would look
    // complete. The same holds for the lists derived from them and for the cache.
    EXPECT_TRUE(library->allSongList.isEmpty());
    EXPECT_TRUE(LibraryProvider::filteredSongList()->isEmpty());
    EXPECT_TRUE(library->albums.isEmpty());
    EXPECT_TRUE(library->artistList.isEmpty());
    EXPECT_TRUE(library->metadataCache.isEmpty());
    EXPECT_EQ(library->songCount(), 0);
    // The songs of the loop and the bad row make kLoadChunk + 5 + 1. A failed read must not be
    // taken for an empty table and lead to rows being removed.
    EXPECT_EQ(run(LibraryDatabase::i()->countTracks()), LibraryDatabase::kLoadChunk + 6); // nothing deleted
}

TEST_F(LoadTest, UnopenableDatabaseStillLoadsTheSnapshotIntoMemory)
{
    // Without the header that SQLite expects, the file is not recognised as a database, so opening
    // it fails although it exists and can be read.
    writeFile(dataFile(LibraryDatabase::kFileName), QByteArray(2048, '\x01'));
    const QByteArray dbBefore = readFile(dataFile(LibraryDatabase::kFileName));
    writeFile(dataFile(LibraryProvider::kSnapshotFileName), snapshot(R"({"trackName":"s","path":"/s"})"));
    LibraryProvider *library = loadLibrary();
    EXPECT_EQ(titles(library->allSongList), (QStringList{"s"}));
    EXPECT_TRUE(LibraryDatabase::i()->isDisabled());
    // The unusable file is left byte for byte as it was; the imported song lives in memory for
    // this run.
    EXPECT_EQ(readFile(dataFile(LibraryDatabase::kFileName)), dbBefore);
}

TEST_F(LoadTest, SnapshotJsonRoundTrip)
{
    // The keys stand in the order they are written and unset values are spelled out as null, so
    // the output can be compared with the input as text.
    const QByteArray text =
        R"({"allSongList":[{"trackName":"a","artistNames":null,"albumName":null,"albumId":null,"trackNumber":null,)"
        R"("trackDuration":null,"path":"/a","genre":null,"imageUrl":null,"smallImageUrl":null,"platform":"macos"}],)"
        R"("artistList":[{"name":"N","imageUrl":null,"totalSongs":null}],"genres":["g"],)"
        R"("albums":[{"albumName":"X","artistNames":"Y","albumArt":null,"albumId":null}]})";
    LibraryProvider *library = loadLibrary();
    library->fromJson(json::parse(text));
    // This document only lends its allocator; the value made by toJson lives in that memory, so
    // the document must exist until the text has been produced.
    rapidjson::Document doc;
    EXPECT_EQ(json::serialize(library->toJson(doc.GetAllocator())), text);
}

TEST_F(LoadTest, AtomicWriteReplacesTheFileWhole)
{
    const QString path = dataFile(QStringLiteral("target.json"));
    writeFile(path, "old");
    run(LibraryProvider::_atomicWrite(path, "new content"));
    EXPECT_EQ(readFile(path), "new content");
    // The pattern would also match a temporary file next to the target, so finding one name shows
    // that nothing was left behind.
    EXPECT_EQ(QDir(dataDir()).entryList({QStringLiteral("target.json*")}, QDir::Files),
              QStringList{QStringLiteral("target.json")});

    // A target that cannot be replaced fails loudly and keeps what was there.
    const QString blocked = dataFile(QStringLiteral("blocked"));
    // A directory with something in it cannot be replaced by a rename. The temporary file must be
    // gone after the failure as well as after a success.
    QDir().mkpath(blocked + QStringLiteral("/inside"));
    EXPECT_ANY_THROW(run(LibraryProvider::_atomicWrite(blocked, "x")));
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/inside")).isDir());
    EXPECT_FALSE(QFileInfo::exists(blocked + QStringLiteral(".tmp")));
}

TEST_F(LoadTest, DelayedUpsertsAreBatchedAfterTwoSeconds)
{
    storeTracks({makeSong("/m/a.mp3", "A"), makeSong("/m/b.mp3", "B")}, 1);
    LibraryProvider *library = loadLibrary();
    // The call below passes a path, a time and a size; the title comes from the library's own
    // song, so a change made there is what gets stored.
    library->allSongList[0]->trackName = QStringLiteral("A changed");
    library->_scheduleDbUpsert(QStringLiteral("/m/a.mp3"), 500, 7);
    library->_scheduleDbUpsert(QStringLiteral("/m/unknown.mp3"), 500, 7); // not in the library: ignored
    EXPECT_EQ(library->pendingTrackWrites.size(), 1);
    EXPECT_TRUE(library->trackWriteTimer->isActive());
    // The list empties when the batch is handed over, which can be before the database has written
    // it. The second wait below therefore asks the database itself.
    ASSERT_TRUE(waitUntil([&] { return library->pendingTrackWrites.isEmpty(); }, 5000));

    // Reads the table anew at each call, so it can be polled. If the row is missing it gives a
    // default track, and the wait for the new time simply goes on.
    auto storedA = [&] {
        for (const DbTrack &t : run(LibraryDatabase::i()->loadAllTracks()))
            if (t.song->path == QStringLiteral("/m/a.mp3"))
                return t;
        return DbTrack{};
    };
    ASSERT_TRUE(waitUntil([&] { return storedA().mtimeMs == 500; }, 5000));
    EXPECT_EQ(storedA().song->trackName, "A changed");
    EXPECT_EQ(storedA().size, 7);
}

} // namespace
