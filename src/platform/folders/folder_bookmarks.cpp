/*
 * Turns a folder path into a prefixed Base64 text and back, checking the folder on disk both ways,
 * so a bookmark holds a name and no permission. create, resolve and startAccessing share one check
 * that throws FolderAccessError. The access count is a single atomic number for the process, not
 * tied to particular folders.
 */
#include "platform/folders/folder_bookmarks.h"

#include <QByteArray>
#include <QFileInfo>

#include <atomic>

namespace {
const QByteArray kPrefix = QByteArrayLiteral("halvera-folder:1:");
std::atomic<int> g_accessCount{0};

// Throws unless `path` is an existing folder this process may list.
void requireReadableFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw FolderAccessError(QStringLiteral("folder no longer exists: ") + path);
    if (!info.isDir())
        throw FolderAccessError(QStringLiteral("not a folder: ") + path);
    // Listing a folder needs read permission; reaching its entries needs execute permission.
    if (!info.isReadable() || !info.isExecutable())
        throw FolderAccessError(QStringLiteral("folder cannot be read: ") + path);
}
} // namespace

namespace folder_bookmarks {

QString create(const QString &folderPath)
{
    if (folderPath.isEmpty())
        throw FolderAccessError(QStringLiteral("no folder given"));
    requireReadableFolder(folderPath);
    // For "/music" the whole bookmark is "halvera-folder:1:L211c2lj".
    const QByteArray encoded =
        folderPath.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(kPrefix + encoded);
}

QString resolve(const QString &bookmark)
{
    // Characters outside Latin-1 become "?", which is no Base64 digit, so a bookmark containing
    // them fails the decoding below.
    const QByteArray text = bookmark.toLatin1();
    if (!bookmark.startsWith(QString::fromLatin1(kPrefix)) || text.size() == kPrefix.size())
        throw FolderAccessError(QStringLiteral("not a folder bookmark"));
    const auto decoded = QByteArray::fromBase64Encoding(text.mid(kPrefix.size()),
                                                        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        throw FolderAccessError(QStringLiteral("damaged folder bookmark"));
    const QString path = QString::fromUtf8(*decoded);
    requireReadableFolder(path);
    return path;
}

void startAccessing(const QString &folderPath)
{
    // The check throws before the count rises, so a failed start needs no stop.
    requireReadableFolder(folderPath);
    ++g_accessCount;
}

void stopAccessing(const QString &)
{
    if (g_accessCount > 0)
        --g_accessCount;
}

int accessCount()
{
    return g_accessCount.load();
}

} // namespace folder_bookmarks
