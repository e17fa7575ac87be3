/*
 * Builds the lists in one pass, skipping texts already handled: each song's album key comes from
 * the memo, its artist text is split and its genre collected, and finish turns the genre set into
 * a sorted list. Texts are recognised by address, so they must stay alive and unchanged during the
 * pass.
 */
#include "providers/derived_lists.h"

namespace derived_lists {

size_t qHash(const TextIdentity &t, size_t seed)
{
    return qHashMulti(seed, t.data, t.size);
}

void collectGenre(QSet<QString> &distinct, QSet<TextIdentity> &seen, const std::optional<QString> &genre)
{
    // An absent genre has size -1, so it differs from an empty one.
    const TextIdentity id(genre);
    if (seen.contains(id))
        return;
    seen.insert(id);
    if (genre && !genre->isEmpty())
        distinct.insert(*genre);
}

std::pair<const std::optional<library_rules::AlbumKey> *, bool> AlbumKeyMemo::keyOf(const Song &song)
{
    const TextPair id{TextIdentity(song.albumName), TextIdentity(song.artistNames)};
    auto it = m_keys.find(id);
    if (it != m_keys.end())
        return {&*it, true};
    // The returned pointer leads into the hash, and a later insert may move the entry; use it
    // before the next call.
    it = m_keys.insert(id, library_rules::albumKeyOf(song));
    return {&*it, false};
}

void Builder::add(const Song &song)
{
    // The album key is the trimmed album name with the trimmed first artist (never
    // empty); a pair of texts met before has already added its album, if any.
    if (const auto [key, seen] = m_albumKeyMemo.keyOf(song); !seen && *key && !albumKeys.contains(**key)) {
        albums.append(Album{(*key)->first, (*key)->second, std::nullopt, std::nullopt});
        albumKeys.insert(**key);
    }
    const TextIdentity artistText(song.artistNames);
    // Equal texts at different addresses both pass here; the name check below prevents duplicates.
    if (!m_artistTextsSeen.contains(artistText)) {
        m_artistTextsSeen.insert(artistText);
        library_rules::forEachArtistPiece(song.artistNames, [this](const QString &piece) {
            if (!artistNames.contains(piece)) {
                artists.append(Artist{piece, std::nullopt, std::nullopt});
                artistNames.insert(piece);
            }
        });
    }
    collectGenre(m_distinctGenres, m_genreTextsSeen, song.genre);
}

void Builder::finish()
{
    genres = QStringList(m_distinctGenres.begin(), m_distinctGenres.end());
    library_rules::sortGenres(genres);
}

} // namespace derived_lists
