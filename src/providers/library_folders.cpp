// The music folders: adding, choosing and removing them, their stored permissions
// (restored at every scan and given up when the window closes), the root folders a
// scan walks, and the folder watches that start a changed-files scan 2 seconds
// after the last change on disk.

#include "providers/library_provider.h"

#include "platform/folders/folder_bookmarks.h"
#include "platform/folders/folder_chooser.h"
#include "platform/folders/folder_watcher.h"
#include "preferences/preferences.h"
#include "providers/folder_watching.h"
#include "providers/scan_rules.h"
#include "services/library_database.h"
#include "utilities/async.h"

namespace {
constexpr std::chrono::milliseconds kFolderEventDelay{2000};
constexpr std::chrono::milliseconds kRescanDelay{800};

// A changed-files scan started by a timer, counted among the scan's follow-ups until
// it has ended (its folder watches included), so waitForScanWork waits for all of it.
void spawnCountedRescan(LibraryProvider *library)
{
    ++library->scanFollowUps;
    halvera::spawn([](LibraryProvider *self) -> QCoro::Task<void> {
        struct Done {
            int *count;
            ~Done() { --*count; }
        } done{&self->scanFollowUps};
        auto scanning = self->createLibrary(true);
        co_await std::move(scanning);
    }(library));
}

QTimer *singleShotTimer(QObject *owner, std::chrono::milliseconds interval)
{
    auto *timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setInterval(interval);
    return timer;
}
} // namespace

QCoro::Task<std::optional<QString>> LibraryProvider::pickFolderPath()
{
    co_return co_await folder_chooser::choose();
}

bool LibraryProvider::_hasStoredPermission(const QString &path)
{
    const QStringList bookmarks = Preferences::bookmarks();
    for (const QString &bookmark : bookmarks) {
        try {
            if (folder_bookmarks::resolve(bookmark) == path)
                return true;
        } catch (const FolderAccessError &) {
        }
    }
    return false;
}

QCoro::Task<void> LibraryProvider::addFolderPath(QString path)
{
    // A listed folder whose permission was dropped (it was missing when a scan
    // restored the permissions: a drive not mounted, a folder moved away and back)
    // is added again: its permission is made anew, so the next scan reads it.
    if (folderPaths.contains(path) && _hasStoredPermission(path))
        co_return;
    if (!folderPaths.contains(path)) {
        folderPaths.append(path);
        Preferences::setFolderPaths(folderPaths);
    }
    folderPrompt = false;
    co_await saveMacFoldersToBookmark();
}

QCoro::Task<void> LibraryProvider::pickFolder()
{
    const std::optional<QString> path = co_await folder_chooser::choose();
    if (!path || (folderPaths.contains(*path) && _hasStoredPermission(*path)))
        co_return;
    auto adding = addFolderPath(*path);
    co_await std::move(adding);
    _scheduleRescan();
    _notify();
}

void LibraryProvider::removeFolder(const QString &path)
{
    folderPaths.removeOne(path);
    Preferences::setFolderPaths(folderPaths);
    halvera::spawn(_rebuildBookmarks());
    if (!folderPaths.isEmpty()) {
        _scheduleRescan();
    } else {
        scanProblems.clear(); // nothing is left that could not be read
        folderPrompt = true;
        halvera::spawn(cleanLibraryCache()); // finishes at once: it has no wait
        songCountValue = 0;
        loaded = true;
    }
    _notify();
}

QStringList LibraryProvider::_dedupeRootFolders(const QStringList &paths)
{
    return scan_rules::dedupeRootFolders(paths);
}

QCoro::Task<QStringList> LibraryProvider::_makeBookmarks()
{
    QStringList bookmarks;
    const QStringList folders = folderPaths;
    for (const QString &folder : folders)
        bookmarks.append(folder_bookmarks::create(folder)); // a failure reaches the caller
    co_return bookmarks;
}

QCoro::Task<void> LibraryProvider::saveMacFoldersToBookmark()
{
    const QStringList bookmarks = co_await _makeBookmarks();
    if (!bookmarks.isEmpty())
        Preferences::setBookmarks(bookmarks);
}

QCoro::Task<void> LibraryProvider::_rebuildBookmarks()
{
    // After a removal, a folder that can no longer be reached gets no bookmark instead
    // of stopping the rebuild: otherwise the old list, removed folder included, would
    // stay stored and the next scan would bring the removed folder back.
    QStringList bookmarks;
    const QStringList folders = folderPaths;
    for (const QString &folder : folders) {
        try {
            bookmarks.append(folder_bookmarks::create(folder));
        } catch (...) {
            consoleDiagnostic(QStringLiteral("Failed to create bookmark: ") +
                              halvera::describeException(std::current_exception()));
        }
    }
    Preferences::setBookmarks(bookmarks);
    co_return;
}

QCoro::Task<void> LibraryProvider::_restoreBookmarkFolders()
{
    const QStringList bookmarks = Preferences::bookmarks();
    folderAccessLostFlag = false;
    if (bookmarks.isEmpty())
        co_return;
    folderPaths.clear();
    for (const QString &bookmark : bookmarks) {
        try {
            const QString folder = folder_bookmarks::resolve(bookmark);
            folder_bookmarks::startAccessing(folder);
            scopedFolders.append(folder);
            folderPaths.append(folder);
        } catch (...) {
            folderAccessLostFlag = true;
            const QString error = halvera::describeException(std::current_exception());
            consoleDiagnostic(QStringLiteral("Failed to resolve bookmark: ") + error);
            scanProblems.append(error); // names the folder
        }
    }
    if (folderAccessLostFlag && !accessLossReported) {
        folderPrompt = true;
        accessLossReported = true;
        _notify();
    }
}

void LibraryProvider::_stopAccessingScopedDirs()
{
    if (scopedFolders.isEmpty())
        return;
    for (const QString &folder : std::as_const(scopedFolders))
        folder_bookmarks::stopAccessing(folder);
    scopedFolders.clear();
}

QCoro::Task<void> LibraryProvider::_updateFolderWatchers()
{
    if (folderPaths.isEmpty() || !folder_watching::enabled()) {
        _stopFolderWatchers();
        co_return;
    }
    const QStringList rootList = _dedupeRootFolders(folderPaths);
    const QSet<QString> roots(rootList.begin(), rootList.end());
    if (roots == watchedRoots)
        co_return;
    _stopFolderWatchers();
    watchedRoots = roots;
    for (const QString &root : rootList) {
        try {
            auto starting = FolderWatcher::startInBackground(root, this);
            std::unique_ptr<FolderWatcher> watcher = co_await std::move(starting);
            if (watchedRoots != roots) {
                // The watches were ended or replaced while this one was being made.
                co_return;
            }
            connect(watcher.get(), &FolderWatcher::folderEvent, this,
                    [this](const QString &path) { _onFolderEvent(path); });
            watcherSubscriptions.append(watcher.release());
        } catch (...) {
            consoleDiagnostic(QStringLiteral("Failed to watch folder ") + root + QStringLiteral(": ") +
                              halvera::describeException(std::current_exception()));
        }
    }
}

void LibraryProvider::_stopFolderWatchers()
{
    qDeleteAll(watcherSubscriptions);
    watcherSubscriptions.clear();
    watchedRoots.clear();
}

void LibraryProvider::_onFolderEvent(const QString &)
{
    if (building) {
        rescanPending = true;
        return;
    }
    if (!folderEventTimer) {
        folderEventTimer = singleShotTimer(this, kFolderEventDelay);
        connect(folderEventTimer, &QTimer::timeout, this, [this] {
            if (building)
                rescanPending = true;
            else
                spawnCountedRescan(this);
        });
    }
    folderEventTimer->start(); // restarts a running timer
}

void LibraryProvider::_scheduleRescan()
{
    if (!rescanTimer) {
        rescanTimer = singleShotTimer(this, kRescanDelay);
        connect(rescanTimer, &QTimer::timeout, this, [this] { spawnCountedRescan(this); });
    }
    rescanTimer->start();
}

void LibraryProvider::dispose()
{
    _stopFolderWatchers();
    for (QTimer *timer : {folderEventTimer, rescanTimer, trackWriteTimer, cacheSaveTimer, progressTimer}) {
        if (timer)
            timer->stop();
    }
    disconnect(this, &LibraryProvider::changed, nullptr, nullptr);
}
