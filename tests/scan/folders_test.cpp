// Stored folder permissions and the recursive folder watcher, on real folders.

#include "platform/folders/folder_bookmarks.h"
#include "platform/folders/folder_watcher.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include "../support/console_capture.h"

using halvera::test::pump;
using halvera::test::waitUntil;

namespace {
// Append mode creates a missing file and leaves existing content in place, and the byte written
// makes a real content change. A failed open ends only this helper, not the test that called it.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("x");
}

using halvera::test::StderrCapture;
} // namespace

TEST(FolderBookmarks, ResolveGivesTheFolderBackUntilItIsGone)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Müsik | odd ✓ name"));
    ASSERT_TRUE(QDir().mkpath(folder));

    const QString bookmark = folder_bookmarks::create(folder);
    EXPECT_FALSE(bookmark.contains(folder)); // opaque, not the path itself
    EXPECT_EQ(folder_bookmarks::resolve(bookmark), folder);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The bookmark resolved a moment ago, so it is the missing folder that makes it fail. Creating
    // a bookmark for a missing folder throws the same error type.
    EXPECT_THROW(folder_bookmarks::resolve(bookmark), FolderAccessError);
    EXPECT_THROW(folder_bookmarks::create(folder), FolderAccessError);
    for (const char *bad : {"", "garbage", "halvera-folder:1:", "halvera-folder:1:%%%"})
        EXPECT_THROW(folder_bookmarks::resolve(QString::fromLatin1(bad)), FolderAccessError) << bad;
}

TEST(FolderBookmarks, UnreadableFolderDoesNotResolve)
{
    // Permission bits do not stop root from reading, so the expected error would not come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Taken while the folder is still readable, so the error below comes from resolving and not
    // from creating.
    const QString bookmark = folder_bookmarks::create(folder);
    QFile::setPermissions(folder, QFileDevice::Permissions());
    EXPECT_THROW(folder_bookmarks::resolve(bookmark), FolderAccessError);
    // Owner access is given back before the temporary directory is cleaned up. The check above is
    // an EXPECT, so this runs even when that check fails.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(FolderWatcher, ReportsChangesAnywhereBelowTheRootIncludingNewFolders)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a/b/c")));
    // A symbolic link loop must not be followed.
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(root + QStringLiteral("/a/loop")).constData()), 0);

    auto watcher = FolderWatcher::start(root);
    // One watch per folder: root, a, a/b and a/b/c. The link a/loop adds none.
    EXPECT_EQ(watcher->watchCount(), 4);
    QStringList events;
    QObject::connect(watcher.get(), &FolderWatcher::folderEvent, [&](const QString &path) { events.append(path); });

    touch(root + QStringLiteral("/a/b/c/deep.mp3"));
    ASSERT_TRUE(waitUntil([&] { return events.contains(root + QStringLiteral("/a/b/c/deep.mp3")); }));

    // A folder made after the watch started is watched too, with what is put in it.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/new/inner")));
    // Gives the watcher time to take in both new folders before a file is written into the inner
    // one.
    pump(std::chrono::milliseconds(100));
    events.clear();
    touch(root + QStringLiteral("/new/inner/later.flac"));
    ASSERT_TRUE(waitUntil([&] { return events.contains(root + QStringLiteral("/new/inner/later.flac")); }));

    // Deletion and moves count.
    events.clear();
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/new/inner/later.flac"), root + QStringLiteral("/moved.flac")));
    ASSERT_TRUE(waitUntil([&] { return events.contains(root + QStringLiteral("/moved.flac")); }));
    // The move already reported this same path, so without clearing, the wait for the deletion
    // would succeed at once.
    events.clear();
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/moved.flac")));
    ASSERT_TRUE(waitUntil([&] { return events.contains(root + QStringLiteral("/moved.flac")); }));
}

TEST(FolderWatcher, MissingRootFailsToStart)
{
    QTemporaryDir dir;
    EXPECT_THROW(FolderWatcher::start(dir.filePath(QStringLiteral("absent"))), FolderAccessError);
}

// Root and its six subfolders make seven folders to watch against a cap of three. Both the cap and
// the record of having reported the limit are static, shared by the two watchers, so the test sets
// them before either starts.
TEST(FolderWatcher, AtTheWatchLimitKeepsWhatWasMadeAndSaysSoOnce)
{
    QTemporaryDir dir;
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("root/f%1").arg(i))));
    FolderWatcher::_resetLimitReportForTests();
    FolderWatcher::_setWatchCapForTests(3);
    StderrCapture capture;
    auto first = FolderWatcher::start(dir.filePath(QStringLiteral("root")));
    auto second = FolderWatcher::start(dir.filePath(QStringLiteral("root")));
    const QString printed = capture.text();
    // Set back before the checks, so the cap of three does not carry over into later tests.
    FolderWatcher::_setWatchCapForTests(-1);

    // The cap counts for each watcher separately: both reach three, yet the message is printed
    // once for the two.
    EXPECT_EQ(first->watchCount(), 3);
    EXPECT_EQ(second->watchCount(), 3);
    EXPECT_EQ(printed.count(FolderWatcher::kLimitMessage), 1) << printed.toStdString();

    // The watches that were made still report.
    QStringList events;
    QObject::connect(first.get(), &FolderWatcher::folderEvent, [&](const QString &path) { events.append(path); });
    // Written directly in the root, so this relies on the root being among the three folders
    // watched.
    touch(dir.filePath(QStringLiteral("root/top.mp3")));
    EXPECT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
}
