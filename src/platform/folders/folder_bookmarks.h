#pragma once

// Stored folder permissions. Linux has no sandbox grant to keep, so a bookmark is
// an opaque text of our own that names the folder; resolving it checks that the
// folder still exists and can be read, which is what a later run needs to know.
// Starting and stopping "access" keeps a per-process count of the folders in use
// so the library's bookkeeping (and its tests) see the same calls as elsewhere.

#include <QString>

#include <stdexcept>

class FolderAccessError : public std::runtime_error {
public:
    explicit FolderAccessError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

namespace folder_bookmarks {

// The bookmark text of a folder. Throws FolderAccessError when the path is empty,
// is not a folder or cannot be read.
QString create(const QString &folderPath);

// The folder a bookmark names. Throws FolderAccessError when the text is not a
// bookmark, or when the folder no longer exists or cannot be read.
QString resolve(const QString &bookmark);

// Marks a folder as in use by this run / gives it up. Throws FolderAccessError when
// the folder cannot be read any more.
void startAccessing(const QString &folderPath);
void stopAccessing(const QString &folderPath);
// How many starts are not yet matched by a stop (tests).
int accessCount();

} // namespace folder_bookmarks
