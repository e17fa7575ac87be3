#pragma once

// Recursive watching of one folder tree with inotify: every folder below the root
// gets its own watch, folders created (or moved in) later are added as they appear,
// and symbolic links are never followed. Every creation, modification, attribute
// change, deletion and move below the root is reported as folderEvent.
//
// When the system's limit on watches is reached, the watches already made are kept,
// the rest of the tree goes unwatched, and one console line says so (once per run).

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

class FolderWatcher : public QObject {
    Q_OBJECT
public:
    // Text of the console line printed the first time the watch limit is hit.
    static inline const QString kLimitMessage = QStringLiteral(
        "Folder watch limit reached: some folders are not watched and their changes will not start a rescan "
        "(raise fs.inotify.max_user_watches)");

    // Starts watching `root` and everything below it. Throws FolderAccessError when
    // the root itself cannot be watched (missing, not a folder, no permission, no
    // inotify instance left).
    static std::unique_ptr<FolderWatcher> start(const QString &root, QObject *parent = nullptr);
    ~FolderWatcher() override;

    QString root() const { return m_root; }
    // Folders currently watched.
    int watchCount() const { return int(m_paths.size()); }

    // Makes watches beyond `cap` per watcher fail as if the system limit were reached
    // (tests; a negative cap restores the real behaviour).
    static void _setWatchCapForTests(int cap);
    // Forgets that the limit message was printed (tests).
    static void _resetLimitReportForTests();

signals:
    // Something changed at `path` (a file or folder below the root, or the root).
    void folderEvent(const QString &path);

private:
    FolderWatcher(int fd, const QString &root, QObject *parent);
    // Adds watches for `dir` and every folder below it; false when the root itself failed.
    bool _addTree(const QString &dir, QString *rootError);
    // Adds one watch; answers false on failure (errno kept).
    bool _addWatch(const QString &dir);
    void _removeTree(const QString &dir);
    void _readEvents();
    void _reportLimit();

    int m_fd = -1;
    QString m_root;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, QString> m_paths; // watch descriptor -> folder
    bool m_limitHit = false;
};
