#include "platform/folders/folder_watcher.h"

#include "platform/folders/folder_bookmarks.h"

#include <QFile>
#include <QSocketNotifier>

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
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;
int g_watchCap = -1;
bool g_limitReported = false;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// True for an entry that is a real folder (symbolic links excluded).
bool isRealFolder(const QString &parent, const dirent *entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st {};
    const QByteArray path = QFile::encodeName(parent + QLatin1Char('/') + QFile::decodeName(entry->d_name));
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::start(const QString &root, QObject *parent)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        throw FolderAccessError(QStringLiteral("cannot start watching: ") + errnoText(errno));
    std::unique_ptr<FolderWatcher> watcher(new FolderWatcher(fd, root, parent));
    QString error;
    if (!watcher->_addTree(root, &error))
        throw FolderAccessError(error);
    return watcher;
}

FolderWatcher::FolderWatcher(int fd, const QString &root, QObject *parent) : QObject(parent), m_fd(fd), m_root(root)
{
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this]() { _readEvents(); });
}

FolderWatcher::~FolderWatcher()
{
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

bool FolderWatcher::_addWatch(const QString &dir)
{
    if (g_watchCap >= 0 && m_paths.size() >= g_watchCap) {
        errno = ENOSPC;
        return false;
    }
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), kMask);
    if (wd < 0)
        return false;
    m_paths.insert(wd, dir);
    return true;
}

bool FolderWatcher::_addTree(const QString &top, QString *rootError)
{
    // Depth-first with an explicit stack, so deep trees cannot exhaust the call stack.
    std::vector<QString> pending{top};
    bool first = true;
    while (!pending.empty() && !m_limitHit) {
        const QString dir = std::move(pending.back());
        pending.pop_back();
        if (!_addWatch(dir)) {
            const int error = errno;
            if (error == ENOSPC)
                _reportLimit();
            if (first && rootError) {
                *rootError = errnoText(error);
                return false;
            }
            if (error == ENOSPC)
                return true;
            first = false;
            continue; // an unreadable or vanished sub-folder: watch the rest
        }
        first = false;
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
    return true;
}

void FolderWatcher::_removeTree(const QString &dir)
{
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
    m_limitHit = true;
    if (g_limitReported)
        return;
    g_limitReported = true;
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
            if (event->mask & IN_Q_OVERFLOW) {
                emit folderEvent(m_root);
                continue;
            }
            if (event->mask & IN_IGNORED) {
                m_paths.remove(event->wd);
                continue;
            }
            const QString dir = m_paths.value(event->wd);
            if (dir.isNull())
                continue;
            const QString path = event->len > 0 ? dir + QLatin1Char('/') + QFile::decodeName(event->name) : dir;
            if (event->mask & IN_ISDIR) {
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    if (!m_limitHit)
                        _addTree(path, nullptr);
                } else if (event->mask & IN_MOVED_FROM) {
                    _removeTree(path);
                }
            }
            emit folderEvent(path);
        }
    }
}
