/*
 * Mirrors a folder tree as inotify watches and turns kernel events into folderEvent signals. Both
 * start functions create the inotify instance, walk the tree with _watchTree, adopt the result
 * into m_paths and only then enable the notifier. From there _readEvents looks up an event's
 * descriptor in m_paths to rebuild the path, and adds or drops watches as folders come and go.
 * _watchTree touches no member of the watcher, which lets it run on a worker thread while m_paths
 * stays with the watcher's own thread.
 */
#include "platform/folders/folder_watcher.h"

#include "platform/folders/folder_bookmarks.h"

#include <QFile>
#include <QSocketNotifier>

#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// IN_ONLYDIR refuses anything but a folder, and IN_DONT_FOLLOW keeps a link from being resolved to
// one. IN_EXCL_UNLINK stops events for files already unlinked but still open.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;
int g_watchCap = -1;
std::atomic<bool> g_limitReported{false};

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// True for an entry that is a real folder (symbolic links excluded).
bool isRealFolder(const QString &parent, const dirent *entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    // Some file systems leave the type unknown; lstat then decides, without following a link.
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st {};
    const QByteArray path = QFile::encodeName(parent + QLatin1Char('/') + QFile::decodeName(entry->d_name));
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

// Watches made for one tree, made off the watcher's own bookkeeping so the walk over
// the tree can run on a worker thread.
struct FolderWatcher::TreeWatches {
    QHash<int, QString> paths;
    bool limitHit = false;
    QString rootError; // set when the top folder itself could not be watched
};

FolderWatcher::TreeWatches FolderWatcher::_watchTree(int fd, const QString &top, qsizetype alreadyWatched,
                                                     bool followTop)
{
    TreeWatches made;
    // Depth-first with an explicit stack, so deep trees cannot exhaust the call stack.
    std::vector<QString> pending{top};
    bool first = true;
    while (!pending.empty()) {
        const QString dir = std::move(pending.back());
        pending.pop_back();
        int wd = -1;
        // With a cap of 3, two watches already held and one made here, the next folder is refused
        // as if the kernel had answered ENOSPC.
        if (g_watchCap >= 0 && alreadyWatched + made.paths.size() >= g_watchCap)
            errno = ENOSPC;
        else
            wd = ::inotify_add_watch(fd, QFile::encodeName(dir).constData(),
                                     first && followTop ? kMask & ~uint32_t(IN_DONT_FOLLOW) : kMask);
        if (wd < 0) {
            const int error = errno;
            if (first)
                made.rootError = errnoText(error);
            if (error == ENOSPC) {
                made.limitHit = true;
                _reportLimit();
                // Further folders would meet the same limit; the watches made so far are still
                // returned.
                break;
            }
            if (first)
                break;
            continue; // an unreadable or vanished sub-folder: watch the rest
        }
        first = false;
        made.paths.insert(wd, dir);
        // The watch exists before the listing, so a sub-folder made in between is listed here,
        // reported as an event, or both. Watching it twice is harmless: the kernel answers the
        // same descriptor and the insert overwrites the entry.
        DIR *handle = ::opendir(QFile::encodeName(dir).constData());
        if (!handle)
            continue;
        while (const dirent *entry = ::readdir(handle)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            if (isRealFolder(dir, entry))
                pending.push_back(dir + QLatin1Char('/') + QFile::decodeName(entry->d_name));
        }
        ::closedir(handle);
    }
    return made;
}

std::unique_ptr<FolderWatcher> FolderWatcher::_create(const QString &root, QObject *parent)
{
    // Non-blocking, so that the read loop in _readEvents ends once the queue is empty.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        throw FolderAccessError(QStringLiteral("cannot start watching: ") + errnoText(errno));
    return std::unique_ptr<FolderWatcher>(new FolderWatcher(fd, root, parent));
}

void FolderWatcher::_adopt(TreeWatches made)
{
    for (auto it = made.paths.cbegin(); it != made.paths.cend(); ++it)
        m_paths.insert(it.key(), it.value());
    m_limitHit = m_limitHit || made.limitHit;
}

std::unique_ptr<FolderWatcher> FolderWatcher::start(const QString &root, QObject *parent)
{
    std::unique_ptr<FolderWatcher> watcher = _create(root, parent);
    TreeWatches made = _watchTree(watcher->m_fd, root, 0, true);
    if (!made.rootError.isNull())
        throw FolderAccessError(made.rootError);
    // Adopting comes before enabling the notifier, because _readEvents drops events whose
    // descriptor is not in m_paths.
    watcher->_adopt(std::move(made));
    watcher->m_notifier->setEnabled(true);
    return watcher;
}

// `root` is taken by value: the coroutine keeps its own copy while suspended, when the caller's
// string may be gone.
QCoro::Task<std::unique_ptr<FolderWatcher>> FolderWatcher::startInBackground(QString root, QObject *parent)
{
    std::unique_ptr<FolderWatcher> watcher = _create(root, parent);
    // Events that arrive meanwhile wait in the kernel until the notifier is enabled.
    QFuture<TreeWatches> future = QtConcurrent::run([fd = watcher->m_fd, root] { return _watchTree(fd, root, 0, true); });
    co_await qCoro(future).waitForFinished();
    TreeWatches made = future.result();
    if (!made.rootError.isNull())
        throw FolderAccessError(made.rootError);
    watcher->_adopt(std::move(made));
    watcher->m_notifier->setEnabled(true);
    co_return watcher;
}

FolderWatcher::FolderWatcher(int fd, const QString &root, QObject *parent) : QObject(parent), m_fd(fd), m_root(root)
{
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, [this]() { _readEvents(); });
}

FolderWatcher::~FolderWatcher()
{
    // The notifier is a child and is deleted only after this body, so it is switched off before
    // its descriptor closes.
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_fd >= 0)
        ::close(m_fd); // drops every watch of this instance
}

void FolderWatcher::_setWatchCapForTests(int cap)
{
    g_watchCap = cap;
}

void FolderWatcher::_resetLimitReportForTests()
{
    g_limitReported = false;
}

void FolderWatcher::_removeTree(const QString &dir)
{
    // The slash keeps siblings apart: removing "/m/a" takes "/m/a/b" along but leaves "/m/ab".
    const QString prefix = dir + QLatin1Char('/');
    for (auto it = m_paths.begin(); it != m_paths.end();) {
        if (it.value() == dir || it.value().startsWith(prefix)) {
            ::inotify_rm_watch(m_fd, it.key());
            it = m_paths.erase(it);
        } else {
            ++it;
        }
    }
}

void FolderWatcher::_reportLimit()
{
    // exchange answers the old value, so of two threads reaching the limit together only one
    // prints.
    if (g_limitReported.exchange(true))
        return;
    std::fprintf(stderr, "%s\n", kLimitMessage.toUtf8().constData());
    std::fflush(stderr);
}

void FolderWatcher::_readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            return; // EAGAIN: drained
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // Events were lost, and an overflow belongs to no watch, so the root stands for the
            // whole tree.
            if (event->mask & IN_Q_OVERFLOW) {
                emit folderEvent(m_root);
                continue;
            }
            // The kernel sends this once a watch is gone, whether removed here or ended by the
            // folder's deletion.
            if (event->mask & IN_IGNORED) {
                m_paths.remove(event->wd);
                continue;
            }
            const QString dir = m_paths.value(event->wd);
            // Events queued before _removeTree dropped their watch still arrive, and are skipped
            // here.
            if (dir.isNull())
                continue;
            const QString path = event->len > 0 ? dir + QLatin1Char('/') + QFile::decodeName(event->name) : dir;
            if (event->mask & IN_ISDIR) {
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    // The new folder is walked whole, since it may have gained sub-folders before
                    // this event was read. Once the limit has been hit, no more are tried.
                    if (!m_limitHit)
                        _adopt(_watchTree(m_fd, path, m_paths.size(), false));
                } else if (event->mask & IN_MOVED_FROM) {
                    // A watch follows its folder through a move and would go on reporting under
                    // the old path. If the folder stays within the tree, its IN_MOVED_TO event
                    // watches it again under the new one.
                    _removeTree(path);
                }
            }
            emit folderEvent(path);
        }
    }
}
