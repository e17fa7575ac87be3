#pragma once

// The album, artist and genre lists derived from a list of songs, built one song at
// a time in list order: albums and artists in order of first appearance, genres
// distinct. The start-up load builds them on a worker thread while the track
// database is still being read; _rebuildDerivedLists builds them on the UI thread.

#include "models/album.h"
#include "models/artist.h"
#include "models/song.h"
#include "providers/library_rules.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <optional>
#include <utility>

namespace derived_lists {

// Which text object a field holds: songs read from the database share one text per
// distinct value, so work that depends only on a song's texts is done once per text
// object. Equal identity means equal content; different identities may still be
// equal, which only costs a repeat of the work.
struct TextIdentity {
    const QChar *data = nullptr;
    qsizetype size = -1;
    explicit TextIdentity(const std::optional<QString> &text)
    {
        if (text) {
            data = text->constData();
            size = text->size();
        }
    }
    bool operator==(const TextIdentity &) const = default;
};

size_t qHash(const TextIdentity &t, size_t seed = 0);

// Adds a present, non-empty genre to `distinct`, looking at each text object once.
void collectGenre(QSet<QString> &distinct, QSet<TextIdentity> &seen, const std::optional<QString> &genre);

// Album keys by (album text, artist text) identity.
class AlbumKeyMemo {
public:
    // The song's album key, and whether this pair of texts was met before.
    std::pair<const std::optional<library_rules::AlbumKey> *, bool> keyOf(const Song &song);

private:
    struct TextPair {
        TextIdentity first, second;
        bool operator==(const TextPair &) const = default;
    };
    friend size_t qHash(const TextPair &p, size_t seed) { return qHashMulti(seed, p.first, p.second); }
    QHash<TextPair, std::optional<library_rules::AlbumKey>> m_keys;
};

// Asks the processor to bring in the fields add() reads.
inline void prefetch(const Song &song)
{
    __builtin_prefetch(&song.artistNames);
    __builtin_prefetch(&song.genre);
}

class Builder {
public:
    void add(const Song &song);
    // Sorts the genres; call once, after the last song. Each genre is listed once:
    // the list is the same as getGenres makes, which every caller runs next, and a
    // view drawn in between never sees a genre repeated.
    void finish();

    QList<Album> albums;
    QList<Artist> artists;
    QStringList genres;
    // The keys of `albums` and the names of `artists`.
    QSet<library_rules::AlbumKey> albumKeys;
    QSet<QString> artistNames;

private:
    AlbumKeyMemo m_albumKeyMemo;
    QSet<TextIdentity> m_artistTextsSeen;
    QSet<QString> m_distinctGenres;
    QSet<TextIdentity> m_genreTextsSeen;
};

} // namespace derived_lists
