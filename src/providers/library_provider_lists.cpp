// What the library derives from allSongList for the views: albums, artists, genres,
// the genre filter, the sort orders and the songs of one album or artist.

#include "providers/library_provider.h"

#include "interfaces/player_provider.h"
#include "utilities/async.h"

#include <algorithm>

using library_rules::AlbumKey;

namespace {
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

struct TextPair {
    TextIdentity first, second;
    bool operator==(const TextPair &) const = default;
};

size_t qHash(const TextIdentity &t, size_t seed = 0)
{
    return qHashMulti(seed, t.data, t.size);
}

size_t qHash(const TextPair &p, size_t seed = 0)
{
    return qHashMulti(seed, p.first, p.second);
}

// Adds a present, non-empty genre to `distinct`, looking at each text object once.
void collectGenre(QSet<QString> &distinct, QSet<TextIdentity> &seen, const std::optional<QString> &genre)
{
    const TextIdentity id(genre);
    if (seen.contains(id))
        return;
    seen.insert(id);
    if (genre && !genre->isEmpty())
        distinct.insert(*genre);
}

// Album keys by (album text, artist text) identity.
class AlbumKeyMemo {
public:
    // The song's album key, and whether this pair of texts was met before.
    std::pair<const std::optional<AlbumKey> *, bool> keyOf(const Song &song)
    {
        const TextPair id{TextIdentity(song.albumName), TextIdentity(song.artistNames)};
        auto it = m_keys.find(id);
        if (it != m_keys.end())
            return {&*it, true};
        it = m_keys.insert(id, library_rules::albumKeyOf(song));
        return {&*it, false};
    }

private:
    QHash<TextPair, std::optional<AlbumKey>> m_keys;
};
} // namespace

std::optional<QString> LibraryProvider::_normalizeGenre(const std::optional<QString> &raw)
{
    return library_rules::normalizeGenre(raw);
}

void LibraryProvider::_rebuildDerivedLists()
{
    artistList.clear();
    albums.clear();
    genres.clear();
    filteredArtistList.clear();
    filteredAlbums.clear();
    m_albumKeys.clear();
    m_albumKeysFor = 0;
    m_artistNames.clear();
    m_artistNamesFor = 0;

    QSet<QString> distinctGenres;
    QSet<TextIdentity> genreTextsSeen;
    AlbumKeyMemo albumKeys;
    QSet<TextIdentity> artistTextsSeen;
    for (const SongPtr &song : allSongList) {
        // The album key is the trimmed album name with the trimmed first artist; a
        // pair of texts met before has already added its album, if any.
        if (const auto [key, seen] = albumKeys.keyOf(*song); !seen && *key)
            addToAlbumList((*key)->first, (*key)->second);
        const TextIdentity artistText(song->artistNames);
        if (!artistTextsSeen.contains(artistText)) {
            artistTextsSeen.insert(artistText);
            library_rules::forEachArtistPiece(song->artistNames, [this](const QString &piece) {
                if (!m_artistNames.contains(piece))
                    addToArtistList(Artist{piece, std::nullopt, std::nullopt});
            });
        }
        collectGenre(distinctGenres, genreTextsSeen, song->genre);
    }
    // Each genre once: the list is the same as after getGenres, which every caller
    // runs next, and a view drawn in between never sees a genre repeated.
    genres = QStringList(distinctGenres.begin(), distinctGenres.end());
    library_rules::sortGenres(genres);

    SongList &filtered = *filteredSongList();
    filtered.clear();
    const bool filtering = genreFilterActive && selectedGenre && *selectedGenre != kAllGenres;
    for (const SongPtr &song : allSongList) {
        if (!filtering || song->genre == selectedGenre)
            filtered.append(song);
    }
    filteredArtistList.append(artistList);
}

void LibraryProvider::addToAlbumList(const QString &albumName, const QString &artistName)
{
    AlbumKey key{albumName.trimmed(), artistName.trimmed()};
    if (key.first.isEmpty() || key.second.isEmpty())
        return;
    if (m_albumKeysFor != albums.size()) {
        // `albums` was changed elsewhere: index it again.
        m_albumKeys.clear();
        for (const Album &album : albums)
            m_albumKeys.insert({album.albumName, album.artistNames});
        m_albumKeysFor = albums.size();
    }
    if (m_albumKeys.contains(key))
        return;
    albums.append(Album{key.first, key.second, std::nullopt, std::nullopt});
    m_albumKeys.insert(std::move(key));
    m_albumKeysFor = albums.size();
}

void LibraryProvider::addToArtistList(const Artist &artist)
{
    if (m_artistNamesFor != artistList.size()) {
        m_artistNames.clear();
        for (const Artist &known : artistList)
            m_artistNames.insert(known.name);
        m_artistNamesFor = artistList.size();
    }
    if (m_artistNames.contains(artist.name))
        return;
    artistList.append(artist);
    m_artistNames.insert(artist.name);
    m_artistNamesFor = artistList.size();
}

QCoro::Task<void> LibraryProvider::getGenres()
{
    QSet<QString> distinct;
    QSet<TextIdentity> seen;
    for (const SongPtr &song : allSongList)
        collectGenre(distinct, seen, song->genre);
    genres = QStringList(distinct.begin(), distinct.end());
    library_rules::sortGenres(genres);
    _notify();
    co_return;
}

void LibraryProvider::sortArtists(ArtistsSorted sort)
{
    const bool ascending = sort == ArtistsSorted::ascending;
    library_rules::sortArtistsByName(artistList, ascending);
    library_rules::sortArtistsByName(filteredArtistList, ascending);
    _notify();
}

namespace {
// True when both lists hold exactly the same song objects (in any order).
bool sameSongs(const SongList &a, const SongList &b)
{
    if (a.size() != b.size())
        return false;
    QSet<const Song *> members;
    members.reserve(a.size());
    for (const SongPtr &song : a)
        members.insert(song.get());
    if (members.size() != a.size())
        return false;
    for (const SongPtr &song : b) {
        if (!members.contains(song.get()))
            return false;
    }
    return true;
}
} // namespace

QCoro::Task<void> LibraryProvider::sortTrackNameAscending()
{
    SongList &filtered = *filteredSongList();
    library_rules::sortSongsByTitle(allSongList, true);
    // Without a filter the songs view lists every song: one sort serves both lists
    // (songs with equal titles have no defined order either way).
    if (sameSongs(allSongList, filtered))
        filtered = allSongList;
    else
        library_rules::sortSongsByTitle(filtered, true);
    _notify();
    co_return;
}

void LibraryProvider::sortTrackNameDescending()
{
    library_rules::sortSongsByTitle(*filteredSongList(), false);
    _notify();
}

void LibraryProvider::sortDurationAscending()
{
    library_rules::sortSongsByDuration(*filteredSongList(), true);
    _notify();
}

void LibraryProvider::sortDurationDescending()
{
    library_rules::sortSongsByDuration(*filteredSongList(), false);
    _notify();
}

QCoro::Task<void> LibraryProvider::filterByGenre(QString genre)
{
    if (genre == kAllGenres) {
        clearFilter();
        selectedGenre.reset();
        genreFilterActive = false;
    } else {
        SongList &filtered = *filteredSongList();
        filtered.clear();
        for (const SongPtr &song : allSongList) {
            if (song->genre == genre)
                filtered.append(song);
        }
        selectedGenre = genre;
        genreFilterActive = true;
    }
    filterArtistsByGenre();
    filterAlbumsByGenre();
    _notify();
    co_return;
}

void LibraryProvider::filterArtistsByGenre()
{
    filteredArtistList.clear();
    if (!selectedGenre || *selectedGenre == kAllGenres) {
        filteredArtistList.append(artistList);
        return;
    }
    QSet<QString> wholeNames;
    for (const SongPtr &song : *filteredSongList()) {
        if (song->artistNames)
            wholeNames.insert(*song->artistNames);
    }
    for (const Artist &artist : artistList) {
        if (wholeNames.contains(artist.name))
            filteredArtistList.append(artist);
    }
}

void LibraryProvider::filterAlbumsByGenre()
{
    filteredAlbums.clear();
    QSet<AlbumKey> keys;
    AlbumKeyMemo albumKeys;
    for (const SongPtr &song : *filteredSongList()) {
        if (const auto [key, seen] = albumKeys.keyOf(*song); !seen && *key)
            keys.insert(**key);
    }
    for (const Album &album : albums) {
        if (keys.contains({album.albumName, album.artistNames}))
            filteredAlbums.append(album);
    }
}

void LibraryProvider::clearFilter()
{
    SongList &filtered = *filteredSongList();
    filtered.clear();
    filtered.append(allSongList);
}

PlaylistPtr LibraryProvider::songsFromSelectedAlbum()
{
    if (!selectedAlbum)
        return Playlist::create(QString(), PlaylistType::album);
    const AlbumKey wanted{selectedAlbum->albumName, selectedAlbum->artistNames};
    SongList songs;
    for (const SongPtr &song : allSongList) {
        const auto key = library_rules::albumKeyOf(*song);
        if (key && *key == wanted)
            songs.append(song);
    }
    std::stable_sort(songs.begin(), songs.end(), [](const SongPtr &a, const SongPtr &b) {
        return a->trackNumber.value_or(0) < b->trackNumber.value_or(0);
    });
    return Playlist::create(selectedAlbum->albumName, PlaylistType::album, std::move(songs));
}

void LibraryProvider::showAlbumSongs(QObject *context, const Album &album)
{
    Q_UNUSED(context);
    selectedAlbum = album;
    const PlaylistPtr playlist = songsFromSelectedAlbum();
    if (PlayerProvider *player = PlayerProvider::i()) {
        player->setSelectedAlbumPlaylist(playlist);
        halvera::spawn(player->playFromPlaylist(0, playlist));
    }
    showingAlbumSongs = true;
    _notify();
}

QCoro::Task<PlaylistPtr> LibraryProvider::songsFromSelectedArtist()
{
    if (!selectedArtist)
        co_return Playlist::create(QString(), PlaylistType::artist);
    const QString &name = selectedArtist->name;
    SongList songs;
    for (const SongPtr &song : allSongList) {
        if (song->artistNames && song->artistNames->contains(name))
            songs.append(song);
    }
    co_return Playlist::create(name, PlaylistType::artist, std::move(songs));
}

QCoro::Task<void> LibraryProvider::showArtistSongs(Artist artist)
{
    selectedArtist = std::move(artist);
    const PlaylistPtr playlist = co_await songsFromSelectedArtist();
    if (PlayerProvider *player = PlayerProvider::i())
        player->setSelectedArtistPlaylist(playlist);
    showingArtistSongs = true;
    _notify();
}

void LibraryProvider::stopShowingAlbumSongs()
{
    showingAlbumSongs = false;
    _notify();
}

void LibraryProvider::stopShowingArtistSongs()
{
    showingArtistSongs = false;
    _notify();
}
