#pragma once

// Lists a folder's whole tree, entry by entry, without following symbolic links.
// One folder is open at a time and the folders still to list wait in a stack, so
// neither deep trees nor wide ones exhaust the call stack or the file handles.
// A sub-folder that cannot be opened is skipped and counted in skippedFolders();
// the root itself failing to open makes next() answer nothing at once and sets
// rootFailed(). An entry whose name cannot be held as text and turned back into the
// same bytes (a name that is not valid UTF-8) is answered with `representable`
// false and no usable path; a folder of that kind is not entered.

#include <QString>

#include <optional>
#include <vector>

class TreeWalker {
public:
    enum class Kind { folder, file, other }; // other: symbolic links, devices, sockets...
    struct Entry {
        Kind kind;
        QString path;
        QString name;
        bool representable = true;
    };

    explicit TreeWalker(const QString &root);
    ~TreeWalker();
    TreeWalker(const TreeWalker &) = delete;
    TreeWalker &operator=(const TreeWalker &) = delete;

    std::optional<Entry> next();

    bool rootFailed() const { return m_rootFailed; }
    int skippedFolders() const { return m_skipped; }

    // The size of a regular file, asked synchronously without following links; -1
    // when it cannot be had.
    static qint64 fileSize(const QString &path);

private:
    struct Open;
    bool _open(const QString &dir);

    Open *m_current = nullptr;
    std::vector<QString> m_pending;
    bool m_rootFailed = false;
    int m_skipped = 0;
};
