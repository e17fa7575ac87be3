/*
 * Text, list and index helpers that hold no state and leave their arguments unchanged.
 */
#include "view_models/browse_rules.h"

namespace browse_rules {

QString albumAccessibleLabel(const QString &albumName, const QString &artistNames)
{
    return QStringLiteral("Open album ") + albumName + QStringLiteral(" by ") + artistNames;
}

QString artistAccessibleLabel(const QString &name)
{
    return QStringLiteral("Open artist ") + name;
}

QString playlistAccessibleLabel(const QString &name)
{
    return QStringLiteral("Open playlist ") + name;
}

QString songCountText(const std::optional<qint64> &totalSongs)
{
    if (!totalSongs)
        return QString();
    // Zero takes the singular too: 0 gives "0 song", 1 gives "1 song", 2 gives "2 songs".
    return QString::number(*totalSongs) + (*totalSongs < 2 ? QStringLiteral(" song") : QStringLiteral(" songs"));
}

QString headerArtwork(const QString &albumArt)
{
    // replace() edits in place, so it needs a copy; a link without the size text comes back as it
    // was.
    QString larger = albumArt;
    return larger.replace(QStringLiteral("480x480"), QStringLiteral("1080x1080"));
}

QList<Album> artistAlbums(const QList<Album> &albums, const QString &artistName)
{
    QList<Album> found;
    const QString wanted = artistName.toLower();
    for (const Album &album : albums) {
        if (album.artistNames.toLower() == wanted)
            found.append(album);
    }
    return found;
}

int reorderNewIndex(int oldIndex, int finalIndex)
{
    // Dragging from 1 to 3 answers 4. Dragging from 3 to 1 answers 1, since taking the song out
    // does not shift the places before it.
    return finalIndex > oldIndex ? finalIndex + 1 : finalIndex;
}

} // namespace browse_rules
