// The cache files: start-up load, what survives a restart, unreadable files, the
// debounced saves and the 2000-entry limit.

#include "artwork_test_support.h"

#include "support/small_filesystem.h"

#include <QElapsedTimer>

#include <sys/stat.h>

namespace {

// Two different numbers for one path mean that the name now leads to another file, which rewriting
// in place would not cause. A failed stat gives 0.
ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Hidden and system entries are included so that a leftover temporary file shows up whatever its
// name. Directories are not listed, so "embedded" never appears in the result.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class ArtworkCacheTest : public ArtworkTest {};

// The keys are written out of alphabetical order on purpose: a map that sorted them would answer
// Alpha, Mid, Zeta and fail. The order matters beyond display, because pruning removes entries
// from the front.
TEST_F(ArtworkCacheTest, InitCreatesTheDirectoriesAndLoadsBothMapsInFileOrder)
{
    writeFile(artworksPath(), R"({"Zeta-B":"https://c/z.jpg","Alpha-A":"/abs/a.art","Mid-C":"file:///m.art"})");
    writeFile(artistsPath(), R"({"B":"https://c/b.jpg","A":"https://c/a.jpg"})");
    start();
    EXPECT_TRUE(QFileInfo(cacheFile("embedded")).isDir());
    EXPECT_EQ(service->embeddedDir, cacheFile("embedded"));
    EXPECT_EQ(keysOf(service->artworks), QStringList({"Zeta-B", "Alpha-A", "Mid-C"}));
    EXPECT_EQ(service->artworks.value("Mid-C"), "file:///m.art");
    EXPECT_EQ(keysOf(service->artistImages), QStringList({"B", "A"}));
    EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
}

TEST_F(ArtworkCacheTest, FetchedAndEmbeddedArtworkSurvivesARestart)
{
    host->answer(HostMethod::requestMusicAuthorization, true);
    host->respond(HostMethod::fetchAlbumArtwork,
                  [](const QVariantMap &a) { return QVariant("https://c/" + a["albumName"].toString() + ".jpg"); });
    host->answer(HostMethod::fetchArtistImages, QStringLiteral("https://c/artist-a.jpg"));
    start();
    countSaves();

    QList<Album> albums = {makeAlbum("X", "A"), makeAlbum("Y", "B")};
    QList<Artist> artists = {makeArtist("A")};
    runTask(service->fetchAlbumsArtwork(albums, {}));
    runTask(service->fetchArtistImages(artists, {}));
    // The bytes hold a NUL before "picture". The length is therefore taken from the array, less
    // the literal's own terminator; built from the bare pointer, the QByteArray would end at that
    // NUL and the test would miss a cut-off picture.
    static const char raw[] = "\x89PNG\r\n\x1a\n\0picture";
    const QByteArray picture(raw, sizeof raw - 1);
    const auto embedded = runTask(service->registerEmbeddedAlbumArt("Z", "C", picture));
    ASSERT_TRUE(embedded);
    // Each map has its own file and its own save, and both must be on disk before the restart
    // below, which has nothing else to read the entries from.
    ASSERT_TRUE(waitUntil([&] { return saves.contains(artworksPath()) && saves.contains(artistsPath()); }));
    EXPECT_EQ(filesIn(cacheDir()), QStringList({"artistImages.json", "artworks.json"})) << "a temporary file was left";

    // A later save replaces the file by a new one rather than rewriting it in place.
    const ino_t before = inodeOf(artworksPath());
    // Without this the wait below would end at once on the path recorded by the earlier save, and
    // the inode would be compared before the second save had happened.
    saves.clear();
    runTask(service->registerEmbeddedAlbumArt("W", "D", "second"));
    ASSERT_TRUE(waitUntil([&] { return saves.contains(artworksPath()); }));
    EXPECT_NE(inodeOf(artworksPath()), before);

    start(); // a new run
    // Both sources share one map in the order of arrival: the two fetched albums, then the two
    // embedded pictures, the last of which came in with the second save.
    EXPECT_EQ(keysOf(service->artworks), QStringList({"X-A", "Y-B", "Z-C", "W-D"}));
    EXPECT_EQ(service->artworks.value("Y-B"), "https://c/Y.jpg");
    EXPECT_EQ(service->artworks.value("Z-C"), *embedded);
    EXPECT_EQ(service->artistImages.value("A"), "https://c/artist-a.jpg");
    EXPECT_EQ(readFile(*embedded), picture);
    Song song;
    song.artistNames = "C";
    song.albumName = "Z";
    EXPECT_EQ(service->getSongArtwork(song), *embedded);
    // Nothing is asked of the host for what the caches already know.
    host->clearCalls();
    // The new record has no picture of its own, so the value can only come from the loaded map.
    // The empty call list also shows that a run served from the cache does not ask for the
    // permission.
    QList<Album> again = {makeAlbum("X", "A")};
    runTask(service->fetchAlbumsArtwork(again, {}));
    EXPECT_TRUE(host->calls().isEmpty());
    EXPECT_EQ(again[0].albumArt, "https://c/X.jpg");
}

TEST_F(ArtworkCacheTest, AnUnreadableCacheFileIsKeptAsideAndTheServiceStartsEmpty)
{
    // Ways in which a file can fail to be a map of texts: no JSON, an array, one value that is a
    // number, a missing closing brace. In the third case the good entry "X-A" is given up with the
    // bad one; a map is loaded whole or not at all.
    const QByteArray cases[] = {
        "not json at all",
        "[\"X-A\", \"https://c/x.jpg\"]",
        R"({"X-A":"https://c/x.jpg","Y-B":42})",
        R"({"X-A":"https://c/x.jpg")",
        "",
    };
    for (const QByteArray &bad : cases) {
        SCOPED_TRACE(bad.toStdString());
        // Every round begins with no service and no folder, so the kept files counted below are
        // this round's alone and the count can be exactly 1.
        ArtworkService::_resetForTests();
        QDir(cacheDir()).removeRecursively();
        diagnostics.clear();
        writeFile(artworksPath(), bad);
        writeFile(artistsPath(), R"({"A":"https://c/a.jpg"})");

        start();
        EXPECT_TRUE(service->artworks.isEmpty());
        EXPECT_EQ(keysOf(service->artistImages), QStringList({"A"})) << "the other map is not affected";
        ASSERT_EQ(diagnostics.size(), 1);
        // The line is checked at its two ends only: the file that failed in front, the name it was
        // kept under at the back. The reason in between depends on the kind of damage.
        EXPECT_TRUE(diagnostics[0].startsWith("Failed to load artwork cache " + artworksPath() + ": "));
        // The name of the kept file has a variable ending, so it is found by pattern and then used
        // in the checks that follow.
        const QStringList aside = QDir(cacheDir()).entryList({"artworks.json.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(diagnostics[0].endsWith("; the unreadable file was kept as " + cacheFile(aside[0])));
        EXPECT_EQ(readFile(cacheFile(aside[0])), bad);

        // The next save writes a fresh file and leaves the kept one alone.
        countSaves();
        runTask(service->registerEmbeddedAlbumArt("X", "A", "pic"));
        ASSERT_TRUE(waitUntil([&] { return saves.contains(artworksPath()); }));
        // One entry means that the save holds only what was registered since the start; nothing
        // from the damaged file is merged back in.
        EXPECT_EQ(ArtworkMap::fromJson(readFile(artworksPath())).size(), 1);
        EXPECT_EQ(readFile(cacheFile(aside[0])), bad);
        saves.clear();
    }
}

// Moving aside works by name, so a directory goes as a whole with what is inside it. The pattern
// is looked up among directories here, where the damaged files above are looked up among files.
TEST_F(ArtworkCacheTest, ADirectoryInPlaceOfACacheFileIsMovedAside)
{
    QDir().mkpath(artistsPath());
    writeFile(artistsPath() + "/inside", "kept");
    start();
    EXPECT_TRUE(service->artistImages.isEmpty());
    ASSERT_EQ(diagnostics.size(), 1);
    const QStringList aside = QDir(cacheDir()).entryList({"artistImages.json.unreadable-*"}, QDir::Dirs);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(cacheFile(aside[0]) + "/inside"), "kept");
}

TEST_F(ArtworkCacheTest, AFileWhereTheCacheDirectoryShouldBeDoesNotStopTheStart)
{
    // With a plain file at this path no folder can be made below it, so both the embedded
    // directory and the later map saves fail, each with its own line.
    writeFile(cacheDir(), "not a directory");
    host->answer(HostMethod::requestMusicAuthorization, true);
    host->answer(HostMethod::fetchAlbumArtwork, QStringLiteral("https://c/x.jpg"));
    start();
    ASSERT_FALSE(diagnostics.isEmpty());
    EXPECT_EQ(diagnostics[0], "Failed to create the artwork cache directory " + cacheFile("embedded"));
    // Fetching still works for this run; only the saves and the embedded pictures fail.
    QList<Album> albums = {makeAlbum("X", "A")};
    runTask(service->fetchAlbumsArtwork(albums, {}));
    EXPECT_EQ(albums[0].albumArt, "https://c/x.jpg");
    // A fetched address needs only memory, but an embedded picture is recorded by its path and so
    // must be written first. That is why this call throws while the fetch above succeeds.
    EXPECT_THROW(runTask(service->registerEmbeddedAlbumArt("Y", "B", "pic")), std::runtime_error);
    // The save comes after the quiet second, hence the wait. Calling last() needs a list that is
    // not empty, which the assertion after the start has established.
    ASSERT_TRUE(waitUntil([&] { return diagnostics.last().startsWith("Failed to save artwork cache: "); }));
    EXPECT_EQ(readFile(cacheDir()), "not a directory");
}

TEST_F(ArtworkCacheTest, AFailedSaveIsReportedAndTheServiceKeepsWorking)
{
    start();
    // This has to come after start(), which would otherwise find the directory and move it aside,
    // leaving the path free for the save.
    QDir().mkpath(artworksPath()); // the file cannot be replaced by a directory's rename
    runTask(service->registerEmbeddedAlbumArt("X", "A", "pic"));
    ASSERT_TRUE(waitUntil([&] { return !diagnostics.isEmpty(); }));
    EXPECT_TRUE(diagnostics[0].startsWith("Failed to save artwork cache: ")) << diagnostics[0].toStdString();
    // The picture was written and recorded before the map save was tried, so the failure costs the
    // entry's place on disk but not its place in memory.
    EXPECT_TRUE(service->artworks.contains("X-A"));
    EXPECT_TRUE(filesIn(cacheDir()).isEmpty()) << "the temporary file was left behind";
}

// The cache folder on a small filesystem of its own (a tmpfs, which needs root): when
// the disk is full a save leaves the previous map file whole, says so once, and the
// service keeps its entries; once room is made the next save writes them all.
TEST_F(ArtworkCacheTest, OnAFullDiskTheMapFileIsKeptAndTheFailureSaidOnce)
{
    // The folder has to exist before the small filesystem can be mounted on it, and the mount has
    // to be there before start() puts files into it.
    QDir().mkpath(cacheDir());
    const halvera::test::SmallFilesystem disk(cacheDir(), "1m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();

    start();
    countSaves();
    service->artworks.insert("Kept-A", "https://c/kept.jpg");
    service->_scheduleSaveArtworks();
    // The flush runs the scheduled save now instead of after the quiet second, so each round of
    // the loop below is one save attempt of its own rather than part of a burst.
    runTask(service->flushPendingSaves());
    ASSERT_TRUE(saves.contains(artworksPath()));
    // Taken while there was still room: this is the content that the failed saves must leave in
    // place.
    const QByteArray before = readFile(artworksPath());

    const QString filler = cacheFile("filler");
    ASSERT_TRUE(halvera::test::SmallFilesystem::fill(filler));
    diagnostics.clear();
    for (int n = 0; n < 3; ++n) {
        // Each value is over 20,000 characters long, so the map to be written is far larger than
        // the one on disk and cannot fit into some small remainder of free space.
        service->artworks.insert(QStringLiteral("Lost %1-A").arg(n), "https://c/" + QString(20000, QLatin1Char('l')));
        service->_scheduleSaveArtworks();
        runTask(service->flushPendingSaves());
    }
    EXPECT_EQ(readFile(artworksPath()), before);
    // Three saves fail in a row but only the first is reported; otherwise a disk that stays full
    // would add a line for each change.
    EXPECT_EQ(diagnostics.size(), 1) << diagnostics.join('\n').toStdString();
    EXPECT_TRUE(diagnostics.value(0).startsWith("Failed to save artwork cache: "));
    // "Kept-A" and the three "Lost" entries: a failed save takes nothing out of memory, which is
    // what lets the save after the cleanup write all 4.
    EXPECT_EQ(service->artworks.size(), 4);

    QFile::remove(filler);
    service->_scheduleSaveArtworks();
    runTask(service->flushPendingSaves());
    EXPECT_EQ(ArtworkMap::fromJson(readFile(artworksPath())).size(), 4);
    EXPECT_EQ(filesIn(cacheDir()), QStringList({"artworks.json"})) << "a temporary file was left";
}

// Twenty changes 25 ms apart take about half a second. A timer that ran from the first change
// would fire some 500 ms after the last one, well short of the 995 ms asked for, so the test tells
// a restarted timer from one that is left running.
TEST_F(ArtworkCacheTest, ABurstOfChangesIsSavedOnceOneSecondAfterTheLast)
{
    struct Row {
        bool artistImages;
        QString fileName;
    };
    const Row rows[] = {{false, ArtworkService::kArtworksFileName}, {true, ArtworkService::kArtistImagesFileName}};
    for (const Row &row : rows) {
        start();
        countSaves();
        QElapsedTimer sinceLast;
        for (int n = 0; n < 20; ++n) {
            const QString key = QStringLiteral("key-%1").arg(n);
            if (row.artistImages) {
                service->artistImages.insert(key, "https://c/image.jpg");
                service->_scheduleSaveArtistImages();
            } else {
                service->artworks.insert(key, "https://c/image.jpg");
                service->_scheduleSaveArtworks();
            }
            // Started again after each change, so that in the end it measures from the last one.
            // It begins just after the save was scheduled and may read slightly less than the
            // timer's full second, hence 995 and not 1000.
            sinceLast.start();
            pump(std::chrono::milliseconds(25));
        }
        const QString path = cacheFile(row.fileName);
        ASSERT_TRUE(waitUntil([&] { return !saves.isEmpty(); }));
        const qint64 waited = sinceLast.elapsed();
        EXPECT_GE(waited, 995) << "saved before the quiet second was over";
        // Longer than the quiet second, so a second save still pending from the burst would show
        // up in the list.
        pump(std::chrono::milliseconds(1300));
        EXPECT_EQ(saves, QStringList({path}));
        EXPECT_EQ(ArtworkMap::fromJson(readFile(path)).size(), 20);
        saves.clear();
    }
}

TEST_F(ArtworkCacheTest, The2001stEntryRemovesTheOldestAndTheFileHolds2000)
{
    // Writes the keys "Album 0-A" to "Album 1999-A", exactly at the limit, so the load itself
    // prunes nothing and the next new key is one too many.
    QByteArray text = "{";
    for (int n = 0; n < 2000; ++n)
        text += QStringLiteral("%1\"Album %2-A\":\"https://c/%2.jpg\"").arg(n ? "," : "").arg(n).toUtf8();
    text += "}";
    writeFile(artworksPath(), text);
    host->answer(HostMethod::requestMusicAuthorization, true);
    host->answer(HostMethod::fetchAlbumArtwork, QStringLiteral("https://c/new.jpg"));
    start();
    countSaves();
    ASSERT_EQ(service->artworks.size(), 2000);

    // Replacing a value keeps the entry's place, so it does not save "Album 1" from pruning.
    runTask(service->registerEmbeddedAlbumArt("Album 1", "A", "pic"));
    EXPECT_EQ(service->artworks.size(), 2000);
    QList<Album> albums = {makeAlbum("New", "A"), makeAlbum("Newer", "A")};
    runTask(service->fetchAlbumsArtwork(albums, {}));

    const QStringList keys = keysOf(service->artworks);
    ASSERT_EQ(keys.size(), 2000);
    // "New-A" pushes out "Album 0-A" and "Newer-A" pushes out "Album 1-A", although the latter was
    // given a new value a moment ago. That leaves 1998 old entries at positions 0 to 1997,
    // followed by the two new ones.
    EXPECT_EQ(keys.first(), "Album 2-A");
    EXPECT_EQ(keys.mid(1997), QStringList({"Album 1999-A", "New-A", "Newer-A"}));
    ASSERT_TRUE(waitUntil([&] { return saves.contains(artworksPath()); }));
    EXPECT_EQ(keysOf(ArtworkMap::fromJson(readFile(artworksPath()))), keys);
}
