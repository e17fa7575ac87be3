#pragma once

// The rules of the album, artist and playlist views as plain functions: the spoken
// labels of cards, the song count wording, the header's larger picture, which
// albums an artist's strip shows, and the index a drag hands to the playlist store.

#include "models/album.h"
#include "models/artist.h"

#include <QList>
#include <QString>

#include <optional>

namespace browse_rules {

// "Open album NAME by ARTIST".
QString albumAccessibleLabel(const QString &albumName, const QString &artistNames);
// "Open artist NAME".
QString artistAccessibleLabel(const QString &name);
// "Open playlist NAME".
QString playlistAccessibleLabel(const QString &name);

// "N song" below 2, "N songs" from 2; nothing when the count is missing.
QString songCountText(const std::optional<qint64> &totalSongs);

// The open album's header asks the catalogue for its larger rendition: every
// "480x480" of the link becomes "1080x1080". The cards keep the link as stored.
QString headerArtwork(const QString &albumArt);

// The albums of `albums`, in that order, whose artist equals `artistName` when both
// are lower-cased; any other difference (spaces, a second artist) keeps an album out.
QList<Album> artistAlbums(const QList<Album> &albums, const QString &artistName);

// The store's reorder counts the new place among the positions before the song is
// taken out: a song dragged down to `finalIndex` is reported one further.
int reorderNewIndex(int oldIndex, int finalIndex);

} // namespace browse_rules
