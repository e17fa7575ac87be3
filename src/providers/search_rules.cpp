#include "providers/search_rules.h"

namespace search_rules {

QString normalizeQuery(const QString &query)
{
    return query.toLower().trimmed();
}

SongList matchSongs(const SongList &songs, const QString &query)
{
    const QString needle = normalizeQuery(query);
    if (needle.isEmpty())
        return songs;
    SongList found;
    for (const SongPtr &song : songs) {
        // The lower-cased title is kept on the song (the title sorts use it too).
        if (song->titleKey().contains(needle))
            found.append(song);
    }
    return found;
}

QList<Artist> matchArtists(const QList<Artist> &artists, const QString &query)
{
    const QString needle = normalizeQuery(query);
    if (needle.isEmpty())
        return artists;
    QList<Artist> found;
    for (const Artist &artist : artists) {
        if (artist.name.toLower().contains(needle))
            found.append(artist);
    }
    return found;
}

} // namespace search_rules
