// Saves on a full disk: the data directory is a small filesystem of its own (a tmpfs
// mounted for the test, which needs root; elsewhere the tests are skipped). A save
// that cannot be completed leaves the previous file as it was, says so once however
// often it is tried, and the program goes on; once room is made the next save works.

#include "library_test_support.h"

#include "models/cached_metadata.h"

#include "../support/small_filesystem.h"

#include <memory>

namespace {

class FullDiskTest : public LibraryTest {
protected:
    void SetUp() override
    {
        // The base class comes first: it sets the temporary home and creates the data directory
        // that the small filesystem is placed on.
        LibraryTest::SetUp();
        m_disk = std::make_unique<halvera::test::SmallFilesystem>(dataDir(), "2m");
        // A skip in SetUp keeps the test body from running, but TearDown still runs.
        if (!m_disk->mounted())
            GTEST_SKIP() << m_disk->whyNot().toStdString();
        // The preferences live on the small filesystem too.
        Preferences::loadFromFile(dataFile(QStringLiteral("preferences.conf")));
    }

    void TearDown() override
    {
        // The reverse of SetUp: the base class waits for running loads and saves and resets the
        // providers before the filesystem under their files is released.
        LibraryTest::TearDown();
        m_disk.reset();
    }

    // A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
    void fillDisk() { ASSERT_TRUE(halvera::test::SmallFilesystem::fill(dataFile(QStringLiteral("filler")))); }
    void makeRoom() { QFile::remove(dataFile(QStringLiteral("filler"))); }

    std::unique_ptr<halvera::test::SmallFilesystem> m_disk;
};

TEST_F(FullDiskTest, PlaylistsKeepTheirFileAndSaySoOnce)
{
    PlaylistProvider *store = loadPlaylists();
    store->newPlaylist(QStringLiteral("Kept"));
    // The save runs on after newPlaylist returns, so the file is read only once it has ended.
    ASSERT_TRUE(waitUntil([store] { return !store->_isSaving(); }));
    const QString file = dataFile(PlaylistProvider::kFileName);
    const QByteArray before = readFile(file);
    ASSERT_TRUE(before.contains("Kept"));

    fillDisk();
    StderrCapture console;
    for (const char *name : {"Lost 1", "Lost 2", "Lost 3"}) {
        store->newPlaylist(QString::fromLatin1(name));
        // Waiting inside the loop makes each playlist a failed save of its own, so the single
        // message below stands for three failures.
        ASSERT_TRUE(waitUntil([store] { return !store->_isSaving(); }));
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("Failed to save playlists: ")).size(), 1)
        << console.lines().join('\n').toStdString();
    // The temporary file must not stay behind either, where it would take up room on the full
    // disk.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".tmp")));

    makeRoom();
    store->newPlaylist(QStringLiteral("Later"));
    ASSERT_TRUE(waitUntil([store] { return !store->_isSaving(); }));
    const QByteArray after = readFile(file);
    // The playlists that could not be saved are still in memory, and the next save that works
    // writes them along with the new one.
    EXPECT_TRUE(after.contains("Lost 3") && after.contains("Later")) << after.toStdString();
}

TEST_F(FullDiskTest, TrackDatabaseKeepsItsRowsAndSaysSoOnce)
{
    LibraryDatabase db(dataFile(LibraryDatabase::kFileName));
    run(db.upsertTracks({DbTrack{makeSong("/m/kept.mp3", "Kept"), 1, 2}}));

    fillDisk();
    StderrCapture console;
    // Rows too large to fit in the pages the file already has.
    const QString big(200 * 1024, QLatin1Char('t'));
    for (int n = 0; n < 3; ++n)
        run(db.upsertTracks({DbTrack{makeSong(QStringLiteral("/m/lost-%1.mp3").arg(n), big), 1, 2}}));
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("LibraryDatabase: writing tracks failed: ")).size(), 1)
        << console.lines().join('\n').toStdString();
    // Reading still works on the full disk, and none of the three failed writes left a row.
    QList<DbTrack> tracks = run(db.loadAllTracks());
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].song->trackName, "Kept");

    makeRoom();
    run(db.upsertTracks({DbTrack{makeSong("/m/later.mp3", "Later"), 1, 2}}));
    // Two rows, Kept and Later: failed rows are not kept for another try, so a caller has to write
    // them again.
    EXPECT_EQ(run(db.loadAllTracks()).size(), 2);
}

TEST_F(FullDiskTest, MetadataCacheKeepsItsFileAndSaysSoOnce)
{
    LibraryProvider *library = loadLibrary();
    // Builds an entry whose title length sets how much room it needs: 10 characters for the one
    // that fits, 100000 for the one that must not.
    auto entry = [](const QString &path, qsizetype titleLength) {
        CachedMetadata e;
        e.path = path;
        e.mtimeMs = 1;
        e.trackName = QString(titleLength, QLatin1Char('t'));
        return e;
    };
    library->metadataCache.insert(QStringLiteral("/m/kept.mp3"), entry(QStringLiteral("/m/kept.mp3"), 10));
    run(library->_saveMetadataCache());
    const QString file = LibraryProvider::metadataCacheFilePath();
    const QByteArray before = readFile(file);
    ASSERT_TRUE(before.contains("kept.mp3"));

    fillDisk();
    StderrCapture console;
    library->metadataCache.insert(QStringLiteral("/m/lost.mp3"), entry(QStringLiteral("/m/lost.mp3"), 100000));
    // Saved twice with the same entries, so the second failure has to stay silent.
    run(library->_saveMetadataCache());
    run(library->_saveMetadataCache());
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("Failed to save metadata cache: ")).size(), 1)
        << console.lines().join('\n').toStdString();

    makeRoom();
    // Nothing is inserted again: the entry stayed in metadataCache through both failures and is
    // written now.
    run(library->_saveMetadataCache());
    EXPECT_TRUE(readFile(file).contains("lost.mp3"));
}

TEST_F(FullDiskTest, PreferencesKeepTheirFileAndSaySoOnce)
{
    Preferences::setLastSongPath(QStringLiteral("/m/kept.mp3"));
    Preferences::flush();
    const QString file = dataFile(QStringLiteral("preferences.conf"));
    const QByteArray before = readFile(file);
    ASSERT_TRUE(before.contains("kept.mp3"));

    fillDisk();
    StderrCapture console;
    for (int n = 0; n < 3; ++n) {
        // Each round sets a different value of over 50000 characters, so every flush has a change
        // to write and too little room for it.
        Preferences::setLastSongPath(QStringLiteral("/m/lost-%1.mp3").arg(n) + QString(50000, QLatin1Char('x')));
        Preferences::flush();
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("Failed to save preferences: ")).size(), 1)
        << console.lines().join('\n').toStdString();
    // The failed flush does not roll the value back: the last one set, number 2, is what the
    // program goes on using.
    EXPECT_TRUE(Preferences::lastSongPath()->startsWith(QStringLiteral("/m/lost-2.mp3"))); // still in memory

    makeRoom();
    Preferences::setLastSongPath(QStringLiteral("/m/later.mp3"));
    Preferences::flush();
    EXPECT_TRUE(readFile(file).contains("later.mp3"));
}

} // namespace
