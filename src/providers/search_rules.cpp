/*
 * Filters songs and artists by looking for the normalised query inside search keys the items
 * provide themselves. Both filters keep the input order and return the whole list when the query
 * is empty or only spaces.
 */
#include "providers/search_rules.h"

#include "utilities/search_fold.h"

namespace search_rules {

QString normalizeQuery(const QString &query)
{
    // Trimming applies to the query alone, so "rock " finds "Rocket", while spaces between words
    // must match the key.
    return halvera::foldForSearch(query).trimmed();
}

SongList matchSongs(const SongList &songs, const QString &query)
{
    const QString needle = normalizeQuery(query);
    if (needle.isEmpty())
        return songs;
    SongList found;
    for (const SongPtr &song : songs) {
        // The folded title is kept on the song, worked out once per title.
        if (song->searchKey().contains(needle))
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
        if (artist.searchKey().contains(needle))
            found.append(artist);
    }
    return found;
}

} // namespace search_rules
