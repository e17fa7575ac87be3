// The folder operations of the library: adding, choosing, removing, giving up the
// stored permissions, and the estimate that counts folders before a scan.

#include "scan_test_support.h"

#include "platform/folders/folder_bookmarks.h"
#include "platform/folders/folder_chooser.h"

using halvera::test::runTask;
using halvera::test::waitUntil;

TEST_F(ScanTest, AddingChoosingAndRemovingFolders)
{
    startLibrary();
    const QString other = m_root.filePath(QStringLiteral("Other"));
    QDir().mkpath(other);

    runTask(library->addFolderPath(music));
    runTask(library->addFolderPath(music)); // the same text: nothing
    runTask(library->addFolderPath(music + QLatin1Char('/'))); // another text: added
    EXPECT_EQ(library->folderPaths, QStringList({music, music + QLatin1Char('/')}));
    EXPECT_EQ(Preferences::folderPaths(), library->folderPaths);
    EXPECT_EQ(Preferences::bookmarks().size(), 2);
    EXPECT_FALSE(library->needsFolderPrompt());
    EXPECT_EQ(LibraryProvider::_dedupeRootFolders(library->folderPaths), QStringList{music});

    // A folder that cannot be bookmarked: the error reaches the caller, the folder stays listed.
    EXPECT_THROW(runTask(library->addFolderPath(m_root.filePath(QStringLiteral("absent")))), FolderAccessError);
    EXPECT_EQ(library->folderPaths.size(), 3);

    // Choosing: cancelled changes nothing; a new folder is added and scanned 800 ms later.
    folder_chooser::install([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    runTask(library->pickFolder());
    EXPECT_EQ(library->folderPaths.size(), 3);
    library->removeFolder(m_root.filePath(QStringLiteral("absent")));
    folder_chooser::install([other]() -> QCoro::Task<std::optional<QString>> { co_return other; });
    EXPECT_EQ(runTask(library->pickFolderPath()), other);
    runTask(library->pickFolder());
    EXPECT_TRUE(library->folderPaths.contains(other));
    ASSERT_TRUE(library->rescanTimer && library->rescanTimer->isActive());
    EXPECT_EQ(library->rescanTimer->interval(), 800);
    runTask(library->waitForScanWork(), std::chrono::seconds(60));
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("createLibrary start changedOnly=true folders=3")).size(), 1);
    EXPECT_EQ(library->songCount(), kFixtureSongs);
    folder_chooser::install({});

    // Removing folders: a rescan while some remain; the last one empties the views.
    library->removeFolder(music + QLatin1Char('/'));
    library->removeFolder(other);
    EXPECT_TRUE(library->rescanTimer->isActive());
    runTask(library->waitForScanWork(), std::chrono::seconds(60));
    EXPECT_EQ(library->songCount(), kFixtureSongs);
    EXPECT_EQ(Preferences::bookmarks().size(), 1);
    library->removeFolder(music);
    EXPECT_TRUE(library->folderPaths.isEmpty());
    EXPECT_TRUE(library->needsFolderPrompt());
    EXPECT_EQ(library->songCount(), 0);
    EXPECT_TRUE(library->allSongList.isEmpty());
    EXPECT_TRUE(LibraryProvider::filteredSongList()->isEmpty());
    EXPECT_TRUE(library->loaded);
    // The stored songs stay for the next start.
    EXPECT_EQ(halvera::test::runTask(LibraryDatabase::i()->loadAllTracks()).size(), kFixtureSongs);
    EXPECT_TRUE(QFile::exists(LibraryProvider::metadataCacheFilePath()));
}

TEST_F(ScanTest, RemovingAFolderWhileAnotherIsGoneKeepsTheRemovedOneOut)
{
    startLibrary();
    const QString gone = m_root.filePath(QStringLiteral("Gone"));
    const QString other = m_root.filePath(QStringLiteral("Other"));
    QDir().mkpath(gone);
    QDir().mkpath(other);
    QFile::copy(kFixtures + QStringLiteral("/tagged.opus"), other + QStringLiteral("/other.opus"));
    for (const QString &folder : {music, gone, other})
        runTask(library->addFolderPath(folder));
    scan();
    ASSERT_EQ(library->songCount(), kFixtureSongs + 1);
    ASSERT_TRUE(QDir(gone).removeRecursively());

    library->removeFolder(other);
    // The folders that can still be reached keep their bookmarks; the removed one has none.
    EXPECT_EQ(Preferences::bookmarks(), QStringList{folder_bookmarks::create(music)});
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("Failed to create bookmark: ")).size(), 1);
    // The changed-files scan the removal scheduled, run here to its very end.
    ASSERT_TRUE(library->rescanTimer && library->rescanTimer->isActive());
    library->rescanTimer->stop();
    scan(true);
    EXPECT_EQ(library->folderPaths, QStringList{music});
    EXPECT_EQ(library->songCount(), kFixtureSongs);
    EXPECT_FALSE(library->_songForPath(other + QStringLiteral("/other.opus")));
}

TEST_F(ScanTest, ScopesAreGivenUpAtClose)
{
    startLibrary();
    const int before = folder_bookmarks::accessCount();
    runTask(library->addFolderPath(music));
    scan();
    scan(true); // every scan starts the scopes again
    EXPECT_EQ(library->scopedFolders, QStringList({music, music}));
    EXPECT_EQ(folder_bookmarks::accessCount(), before + 2);
    library->_stopAccessingScopedDirs();
    EXPECT_TRUE(library->scopedFolders.isEmpty());
    EXPECT_EQ(folder_bookmarks::accessCount(), before);
}

TEST_F(ScanTest, EstimateCountsFoldersAndUsesTheLastScan)
{
    startLibrary();
    // A deep branch and a folder link that loops back: counted once, never followed.
    QString deep = music;
    for (int i = 0; i < 60; ++i)
        deep += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(deep));
    QFile::copy(kFixtures + QStringLiteral("/tagged.opus"), deep + QStringLiteral("/deep.opus"));
    ASSERT_EQ(::symlink(QFile::encodeName(music).constData(), QFile::encodeName(music + QStringLiteral("/loop")).constData()), 0);

    QList<ScanEstimateProgress> progress;
    auto token = std::make_shared<ScanEstimateCancelToken>();
    const ScanEstimate estimate = runTask(library->estimateScanForFolders(
        {music}, token, [&progress](const ScanEstimateProgress &p) { progress.append(p); }));
    // Non-folder entries: 15 music files + the deep one + empty.mp3, notes.txt, link.mp3, loop.
    EXPECT_EQ(estimate.totalFiles, 20);
    EXPECT_EQ(estimate.supportedFiles, kFixtureSongs + 1);
    EXPECT_EQ(estimate.folderCount, 61);
    EXPECT_FALSE(estimate.cancelled);
    EXPECT_FALSE(estimate.estimatedSeconds.has_value()); // no scan rate stored yet
    ASSERT_EQ(progress.size(), 1); // fewer than 50 entries: one report, at the end
    EXPECT_EQ(LibraryProvider::estimateLine(estimate, std::nullopt, false),
              QStringLiteral("Estimated build time: under 10 seconds. (initial estimate)"));

    // A cancelled count stops at once.
    token->cancelled = true;
    const ScanEstimate cancelled = runTask(library->estimateScanForFolders({music, music}, token, {}));
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.totalFiles, 0);

    // After a scan the same folders, in any order and spacing, answer at once.
    EXPECT_FALSE(library->getCachedEstimateIfAvailable({music}).has_value());
    runTask(library->addFolderPath(music));
    library->setExpectedScanCounts(61, 99);
    EXPECT_EQ(library->scanTotalCount(), 99);
    scan();
    EXPECT_FALSE(library->expectedCount.has_value());
    EXPECT_EQ(library->scanTotalCount(), kFixtureSongs + 1);
    const auto cached = library->getCachedEstimateIfAvailable({QStringLiteral("  ") + music + QStringLiteral(" ")});
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->totalFiles, kFixtureSongs + 1);
    EXPECT_EQ(cached->supportedFiles, kFixtureSongs + 1);
    EXPECT_EQ(cached->folderCount, 61);
    ASSERT_TRUE(cached->estimatedSeconds.has_value());
    EXPECT_NEAR(*cached->estimatedSeconds, (kFixtureSongs + 1) * *Preferences::scanMsPerFile() / 1000.0, 1e-9);
    EXPECT_FALSE(library->getCachedEstimateIfAvailable({music, m_root.path()}).has_value());
}

TEST_F(ScanTest, AFolderMissingAtOneScanCanBeAddedAgain)
{
    // Added again through the library dialog (addFolderPath) or by choosing it
    // (pickFolder), in the next run, as a user told to "select it again" would.
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "pickFolder" : "addFolderPath");
        const QString other = m_root.filePath(choose ? QStringLiteral("Chosen") : QStringLiteral("Added"));
        ASSERT_TRUE(QDir().mkpath(other));
        ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/tagged.ogg"), other + QStringLiteral("/other.ogg")));
        if (!library)
            startLibrary();
        runTask(library->addFolderPath(music));
        runTask(library->addFolderPath(other));
        scan();
        const QString song = other + QStringLiteral("/other.ogg");
        ASSERT_TRUE(library->_songForPath(song));

        // Unmounted at one scan: its permission is dropped.
        const QString away = other + QStringLiteral(" (away)");
        ASSERT_TRUE(QDir().rename(other, away));
        scan(true);
        EXPECT_FALSE(library->_songForPath(song));
        EXPECT_EQ(Preferences::bookmarks().size(), 1);

        // Back, and added again in the next run: scanned again.
        ASSERT_TRUE(QDir().rename(away, other));
        restartLibrary();
        ASSERT_TRUE(library->folderPaths.contains(other)); // still listed
        if (choose) {
            folder_chooser::install([other]() -> QCoro::Task<std::optional<QString>> { co_return other; });
            runTask(library->pickFolder());
            folder_chooser::install({});
            runTask(library->waitForScanWork(), std::chrono::seconds(60)); // the rescan it scheduled
            library->_stopFolderWatchers();
        } else {
            runTask(library->addFolderPath(other));
            scan(true);
        }
        EXPECT_EQ(Preferences::bookmarks().size(), 2);
        EXPECT_TRUE(library->_songForPath(song));
        EXPECT_EQ(library->songCount(), kFixtureSongs + 1);

        // Adding it once more, with its permission in place, does nothing.
        const QStringList bookmarks = Preferences::bookmarks();
        runTask(library->addFolderPath(other));
        EXPECT_EQ(Preferences::bookmarks(), bookmarks);
        EXPECT_EQ(library->folderPaths.count(other), 1);

        library->removeFolder(other);
        runTask(library->waitForScanWork(), std::chrono::seconds(60));
        library->_stopFolderWatchers();
    }
}

TEST_F(ScanTest, AFolderGivenThroughALinkIsWatchedUnderTheChosenPath)
{
    const QString link = m_root.filePath(QStringLiteral("Music link"));
    ASSERT_EQ(::symlink(QFile::encodeName(music).constData(), QFile::encodeName(link).constData()), 0);
    startLibrary();
    runTask(library->addFolderPath(link));
    scan(false, false, true);
    EXPECT_TRUE(console.linesStartingWith(QStringLiteral("Failed to watch folder ")).isEmpty());
    ASSERT_EQ(library->watcherSubscriptions.size(), 1);
    EXPECT_EQ(library->songCount(), kFixtureSongs);
    ASSERT_TRUE(library->_songForPath(link + QStringLiteral("/tagged.mp3"))); // the chosen path, not the target

    // Changes made through the real folder, at the top and below, start rescans.
    const QString top = link + QStringLiteral("/new top.ogg");
    const QString below = link + QStringLiteral("/Folder Album/new below.ogg");
    QFile::copy(kFixtures + QStringLiteral("/tagged.ogg"), music + QStringLiteral("/new top.ogg"));
    ASSERT_TRUE(waitUntil([&] { return library->_songForPath(top) != nullptr; }, std::chrono::seconds(20)));
    runTask(library->waitForScanWork(), std::chrono::seconds(30));
    QFile::copy(kFixtures + QStringLiteral("/tagged.ogg"), music + QStringLiteral("/Folder Album/new below.ogg"));
    ASSERT_TRUE(waitUntil([&] { return library->_songForPath(below) != nullptr; }, std::chrono::seconds(20)));
    runTask(library->waitForScanWork(), std::chrono::seconds(30));
    EXPECT_EQ(library->songCount(), kFixtureSongs + 2);
}