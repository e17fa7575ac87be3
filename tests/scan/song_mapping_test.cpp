// How tags, host durations and cache entries map onto songs and the lists the views
// read during a scan.

#include "scan_test_support.h"

using halvera::test::runTask;

namespace {
// Calls the library's per-song steps directly with hand-built tag records and cache entries
// instead of running a scan, so paths such as /m/x.mp3 need not exist. The tests then check the
// returned song together with what the step left behind in the library's lists or the artwork
// service, while the scripted host supplies durations. The fixture's library pointer is null until
// startLibrary, so each test calls that first. Passing std::nullopt for the artists here means a
// missing tag, which the rules treat differently from an empty list.
TagRecord tagsWith(std::optional<QStringList> artists, std::optional<QString> album = QStringLiteral("Album"))
{
    TagRecord tags;
    tags.title = QStringLiteral("Title");
    tags.artists = std::move(artists);
    tags.album = std::move(album);
    tags.duration = 1234;
    return tags;
}
} // namespace

TEST_F(ScanTest, SongsFromTagsFillTheListsByTheArtistRules)
{
    startLibrary();
    struct Case {
        std::optional<QStringList> artists;
        std::optional<QString> artistNames;
        QStringList artistList;
        QList<QPair<QString, QString>> albums;
    };
    // Artists are joined with ", " for the song, then split at the comma for the artist list, so
    // {"A", "B"} yields "A" and " B" with its space kept, while "A,B" yields a bare "B". The album
    // goes under the first artist. An empty list registers no album, but a missing tag files it
    // under "<unknown>".
    const Case cases[] = {
        {QStringList{"A", "B"}, QStringLiteral("A, B"), {"A", " B"}, {{"Album", "A"}}},
        {QStringList{"A,B"}, QStringLiteral("A,B"), {"A", "B"}, {{"Album", "A"}}},
        {QStringList{}, QString(), {}, {}},
        {std::nullopt, std::nullopt, {}, {{"Album", "<unknown>"}}},
    };
    for (const Case &c : cases) {
        // Empties the lists left by the previous row; otherwise the size checks of 1 below would
        // fail from the second row on.
        runTask(library->cleanLibraryCache());
        // The duration argument is 0, so the 1234 expected below can come only from the tags.
        const SongPtr song =
            library->_addSongFromMetadata(QStringLiteral("Album"), 0, QStringLiteral("/m/x.mp3"), std::nullopt,
                                          tagsWith(c.artists));
        EXPECT_EQ(song->artistNames, c.artistNames);
        EXPECT_EQ(song->trackDuration, 1234);
        EXPECT_EQ(artistNames(library->artistList), c.artistList);
        QList<QPair<QString, QString>> albums;
        for (const Album &album : library->albums)
            albums.append({album.albumName, album.artistNames});
        EXPECT_EQ(albums, c.albums) << (c.artistNames ? c.artistNames->toStdString() : "none");
        EXPECT_EQ(library->allSongList.size(), 1);
        EXPECT_EQ(LibraryProvider::filteredSongList()->size(), 1);
    }

    // Empty title: the file name without its last extension; no tag duration: the argument.
    TagRecord bare;
    bare.title = QString();
    const SongPtr named = library->_addSongFromMetadata(std::nullopt, 250, QStringLiteral("/m/a.b.c.flac"),
                                                        QStringLiteral("Rock"), bare);
    EXPECT_EQ(named->trackName, QStringLiteral("a.b.c"));
    EXPECT_EQ(named->trackDuration, 250);
    EXPECT_EQ(named->genre, QStringLiteral("Rock"));

    // A song from tags carries their track number.
    TagRecord numbered = tagsWith(QStringList{"N"});
    numbered.trackNumber = 4;
    EXPECT_EQ(library->_addSongFromMetadata(std::nullopt, 0, QStringLiteral("/m/n.flac"), std::nullopt, numbered)
                  ->trackNumber,
              4);

    // A replacement keeps the old song's identity fields, takes the track number the
    // file's tags hold now, and registers nothing.
    named->albumId = 7;
    // Differs from the 5 in the new tags, so the check below can tell which of the two was used.
    named->trackNumber = 3;
    named->imageUrl = QStringLiteral("img");
    // Counted before the update. "Z" is a new artist name, so registering it would make the list
    // grow.
    const qsizetype artists = library->artistList.size();
    TagRecord retagged = tagsWith(QStringList{"Z"});
    retagged.trackNumber = 5;
    // No path is passed: it comes from the old song. The result is a separate object, so holders
    // of the old pointer do not see the new values.
    const SongPtr replaced =
        library->_updateSongFromMetadata(named, QStringLiteral("New"), 0, std::nullopt, retagged);
    EXPECT_NE(replaced, named);
    EXPECT_EQ(replaced->path, named->path);
    EXPECT_EQ(replaced->albumId, 7);
    EXPECT_EQ(replaced->trackNumber, 5);
    EXPECT_EQ(replaced->imageUrl, QStringLiteral("img"));
    EXPECT_EQ(replaced->albumName, QStringLiteral("New"));
    EXPECT_EQ(library->artistList.size(), artists);

    // From the cache: the album comes from the folder when the entry has none.
    CachedMetadata entry;
    entry.path = QStringLiteral("/m/Band/Best Of/01.mp3");
    entry.trackName = QStringLiteral("One");
    entry.artistNames = QStringLiteral("X, Y");
    const SongPtr cached = library->_addSongFromCached(entry);
    EXPECT_EQ(cached->albumName, QStringLiteral("Best Of"));
    // An entry without a track number leaves the song's number absent rather than 0.
    EXPECT_FALSE(cached->trackNumber.has_value());
    entry.path = QStringLiteral("/m/Band/Best Of/02.mp3");
    entry.trackNumber = 2;
    EXPECT_EQ(library->_addSongFromCached(entry)->trackNumber, 2);
    // Searches instead of comparing the whole list, because albums from the earlier steps are
    // still in it. "X, Y" files the album under "X", as with tags.
    EXPECT_TRUE(std::any_of(library->albums.begin(), library->albums.end(), [](const Album &a) {
        return a.albumName == QLatin1String("Best Of") && a.artistNames == QLatin1String("X");
    }));
}

TEST_F(ScanTest, DurationsFromTheHost)
{
    startLibrary();
    struct Case {
        QVariant answer;
        qint64 expected;
    };
    // The host answers in seconds and the result is whole milliseconds, rounded: 1.0005 s is
    // 1000.5 ms, giving 1001. An integer is accepted like a double, but a string is not, even
    // "12". Missing, negative and zero answers all give 0.
    const Case cases[] = {
        {0.25, 250}, {QVariant(1.0005), 1001}, {QVariant(3), 3000}, {QVariant(), 0},
        {QStringLiteral("12"), 0}, {-4.0, 0}, {0.0, 0},
    };
    for (const Case &c : cases) {
        // The path stays the same from row to row, so the differing results also show that no
        // earlier duration is reused.
        host->answer(HostMethod::audioDuration, c.answer);
        EXPECT_EQ(runTask(library->_probeDurationMs(QStringLiteral("/m/x.mp3"))), c.expected) << c.answer.toString().toStdString();
    }
    // A failed call ends as duration 0 too, so callers cannot tell it from an unusable answer.
    host->fail(HostMethod::audioDuration, QStringLiteral("no such file"));
    EXPECT_EQ(runTask(library->_probeDurationMs(QStringLiteral("/m/x.mp3"))), 0);
    const auto calls = host->callsOf(HostMethod::audioDuration);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().arguments, (QVariantMap{{QStringLiteral("path"), QStringLiteral("/m/x.mp3")}}));
}

TEST_F(ScanTest, EmbeddedPictureIsRegisteredUnderTheAlbumArtist)
{
    startLibrary();
    TagRecord tags = tagsWith(QStringList{"X,Y"});
    tags.albumArtist = QStringLiteral("   ");
    tags.picture = QByteArray("\x89PNG picture bytes");
    // The blank album artist is passed over for the first name in "X,Y", and " Album " is trimmed,
    // which gives the key made from "Album" and "X".
    runTask(library->_registerEmbeddedAlbumArt(QStringLiteral(" Album "), tags));
    EXPECT_TRUE(ArtworkService::i()->artworks.contains(
        ArtworkService::_generateArtworkKey(QStringLiteral("Album"), QStringLiteral("X"))));
    EXPECT_EQ(ArtworkService::i()->artworks.size(), 1);

    // No picture, or no album: nothing is stored.
    tags.picture.reset();
    runTask(library->_registerEmbeddedAlbumArt(QStringLiteral("Other"), tags));
    // The album is cleared in the record as well as in the argument, because tagsWith would
    // otherwise fill in "Album".
    TagRecord noAlbum = tagsWith(QStringList{"Z"}, std::nullopt);
    noAlbum.picture = QByteArray("bytes");
    runTask(library->_registerEmbeddedAlbumArt(std::nullopt, noAlbum));
    // Still the single cover from the first call, so neither of the two later calls stored one.
    EXPECT_EQ(ArtworkService::i()->artworks.size(), 1);
}
