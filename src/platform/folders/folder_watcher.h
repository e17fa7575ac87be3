#pragma once

// Recursive watching of one folder tree with inotify: every folder below the root
// gets its own watch, folders created (or moved in) later are added as they appear,
// and symbolic links below the root are never followed. A root given through a
// symbolic link (a ~/Music that is a link) is watched in the folder the link names,
// and events are still reported under the path given. Every creation,
// modification, attribute change, deletion and move below the root is reported as
// folderEvent.
//
// When the system's limit on watches is reached, the watches already made are kept,
// the rest of the tree goes unwatched, and one console line says so (once per run).

#include <QHash>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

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
    // The same, with the walk over the tree on a worker thread (large trees would
    // otherwise hold up the UI thread); the answer comes back on the calling thread.
    static QCoro::Task<std::unique_ptr<FolderWatcher>> startInBackground(QString root, QObject *parent = nullptr);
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
    struct TreeWatches;
    FolderWatcher(int fd, const QString &root, QObject *parent);
    static std::unique_ptr<FolderWatcher> _create(const QString &root, QObject *parent);
    // Adds watches on `fd` for `top` and every folder below it (any thread). With
    // `followTop`, `top` itself may be a symbolic link to a folder.
    static TreeWatches _watchTree(int fd, const QString &top, qsizetype alreadyWatched, bool followTop);
    void _adopt(TreeWatches made);
    void _removeTree(const QString &dir);
    void _readEvents();
    static void _reportLimit();

    int m_fd = -1;
    QString m_root;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, QString> m_paths; // watch descriptor -> folder
    bool m_limitHit = false;
};
