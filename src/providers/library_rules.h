#pragma once

// The library's pure rules: album keys, artist pieces, genre codes and the sort
// orders. No event loop, no state; LibraryProvider applies them to its lists.

#include "models/artist.h"
#include "models/song.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace library_rules {

// (trimmed album name, trimmed first artist). Compared exactly, case-sensitively.
using AlbumKey = std::pair<QString, QString>;

// The text of `artistNames` before its first comma; "<unknown>" when it is missing or empty.
QString firstArtist(const std::optional<QString> &artistNames);

// The album key of a song, or none when the song belongs to no album (no album
// name, or the trimmed album name or trimmed first artist is empty).
std::optional<AlbumKey> albumKeyOf(const Song &song);

// The artist names of a song: `artistNames` cut at every comma, each piece kept with
// its surrounding spaces; pieces that are empty or only white space are dropped.
QStringList artistPieces(const std::optional<QString> &artistNames);
// The same pieces, one call each, without building a list.
void forEachArtistPiece(const std::optional<QString> &artistNames, const std::function<void(const QString &)> &visit);

// Replaces a numeric genre code "(N)" by its name; any other text is kept as it is.
std::optional<QString> normalizeGenre(const std::optional<QString> &raw);
// The name for code N (0..191), or nullptr for a number the table does not name.
const char *genreName(int code);

// Plain text order: UTF-16 code units, case-sensitive.
void sortGenres(QStringList &genres);

// Title key: the lower-cased track name, by code units. The sorts need not be stable.
void sortSongsByTitle(SongList &songs, bool ascending);
// Duration key: the duration with a missing one counted as 0.
void sortSongsByDuration(SongList &songs, bool ascending);
// Artist key: the lower-cased name, by code units.
void sortArtistsByName(QList<Artist> &artists, bool ascending);

} // namespace library_rules
