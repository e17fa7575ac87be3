/*
 * Walks a tree with one directory handle and a stack of paths. next answers the entries of the
 * open folder and pushes its sub-folders on m_pending; when the folder is exhausted it is closed
 * and the last one pushed is opened. A folder's own entries therefore come out together, before
 * anything below it. If the root fails to open, both m_current and m_pending are empty and next
 * answers none.
 */
#include "platform/folders/tree_walker.h"

#include <QFile>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

struct TreeWalker::Open {
    DIR *handle;
    QString path;
};

TreeWalker::TreeWalker(const QString &root)
{
    QString start = root;
    // "/music//" becomes "/music", while "/" stays as it is.
    while (start.size() > 1 && start.endsWith(QLatin1Char('/')))
        start.chop(1);
    if (!_open(start))
        m_rootFailed = true;
}

TreeWalker::~TreeWalker()
{
    if (m_current) {
        ::closedir(m_current->handle);
        delete m_current;
    }
}

bool TreeWalker::_open(const QString &dir)
{
    DIR *handle = ::opendir(QFile::encodeName(dir).constData());
    if (!handle)
        return false;
    m_current = new Open{handle, dir};
    return true;
}

std::optional<TreeWalker::Entry> TreeWalker::next()
{
    for (;;) {
        if (!m_current) {
            if (m_pending.empty())
                return std::nullopt;
            const QString dir = std::move(m_pending.back());
            m_pending.pop_back();
            if (!_open(dir))
                ++m_skipped;
            continue;
        }
        const dirent *entry = ::readdir(m_current->handle);
        if (!entry) {
            ::closedir(m_current->handle);
            delete m_current;
            m_current = nullptr;
            continue;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        // Below "/" the separator is already there, giving "/etc" and not "//etc".
        const QString path = m_current->path == QLatin1String("/") ? QLatin1Char('/') + name
                                                                    : m_current->path + QLatin1Char('/') + name;
        unsigned char type = entry->d_type;
        // Where the file system gives no type, the entry is asked about relative to the open
        // folder. A failed query leaves DT_UNKNOWN, which ends up as Kind::other, as does DT_LNK,
        // used here for anything neither folder nor regular file.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            type = DT_UNKNOWN;
            if (::fstatat(::dirfd(m_current->handle), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        const Kind kind = type == DT_DIR ? Kind::folder : type == DT_REG ? Kind::file : Kind::other;
        // A name that does not survive the trip to text and back names another file
        // (or none) when the path is used: the entry is reported, never followed.
        if (std::strcmp(QFile::encodeName(name).constData(), entry->d_name) != 0)
            return Entry{kind, path, name, false};
        // A link to a folder has kind other and is not pushed, so a loop of links cannot keep the
        // walk going.
        if (kind == Kind::folder)
            m_pending.push_back(path);
        return Entry{kind, path, name};
    }
}

qint64 TreeWalker::fileSize(const QString &path)
{
    // lstat looks at the link itself, so a link to a regular file also gives -1.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}
