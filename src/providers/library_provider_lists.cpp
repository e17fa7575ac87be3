// What the library derives from allSongList for the views: albums, artists, genres,
// the genre filter, the sort orders and the songs of one album or artist.

#include "providers/library_provider.h"

#include "interfaces/player_provider.h"
#include "providers/derived_lists.h"
#include "utilities/async.h"

#include <algorithm>

using library_rules::AlbumKey;
using derived_lists::AlbumKeyMemo;
using derived_lists::collectGenre;
using derived_lists::TextIdentity;

std::optional<QString> LibraryProvider::_normalizeGenre(const std::optional<QString> &raw)
{
    return library_rules::normalizeGenre(raw);
}

// Rederives albums, artists and genres from allSongList in one pass of the builder. The result
// goes in through _takeDerivedLists, the same step the database load uses, so both routes leave
// the lists and their key sets in the same state. filteredAlbums comes out empty;
// filterAlbumsByGenre fills it.
void LibraryProvider::_rebuildDerivedLists()
{
    derived_lists::Builder lists;
    // After a sort the songs lie in memory in no particular order: each one is
    // fetched a few songs ahead, so the wait for memory overlaps the work.
    constexpr qsizetype kAhead = 8;
    const qsizetype count = allSongList.size();
    for (qsizetype i = 0; i < count; ++i) {
        // The bound keeps the look-ahead inside the list: with 10 songs, i = 0 and 1 fetch songs 8
        // and 9, and from i = 2 on nothing is left to fetch.
        if (i + kAhead < count)
            derived_lists::prefetch(*allSongList[i + kAhead]);
        lists.add(*allSongList[i]);
    }
    lists.finish();
    _takeDerivedLists(std::move(lists));
}

// Expects a builder whose finish() has already run. The key sets move in together with the lists
// they index, and each recorded size tells addToAlbumList and addToArtistList whether their set
// still fits its list.
void LibraryProvider::_takeDerivedLists(derived_lists::Builder lists)
{
    albums = std::move(lists.albums);
    artistList = std::move(lists.artists);
    genres = std::move(lists.genres);
    m_albumKeys = std::move(lists.albumKeys);
    // Read after the move above, so it is the size of the new list.
    m_albumKeysFor = albums.size();
    m_artistNames = std::move(lists.artistNames);
    m_artistNamesFor = artistList.size();
    filteredAlbums.clear();

    SongList &filtered = *filteredSongList();
    // Songs are narrowed only when the filter is on and names a real genre. A song without a genre
    // then never matches, because selectedGenre holds a value here.
    if (genreFilterActive && selectedGenre && *selectedGenre != kAllGenres) {
        filtered.clear();
        for (const SongPtr &song : std::as_const(allSongList)) {
            if (song->genre == selectedGenre)
                filtered.append(song);
        }
    } else {
        filtered = allSongList; // shares the list until either changes
    }
    // Both lists share one storage after this, which sortArtists detects so that it sorts only
    // once.
    filteredArtistList = artistList;
}

// Appends an album unless the trimmed pair of names is already listed; a blank name on either side
// is ignored. " Blue " by "Ann" and "Blue" by "Ann " are the same album here.
void LibraryProvider::addToAlbumList(const QString &albumName, const QString &artistName)
{
    AlbumKey key{albumName.trimmed(), artistName.trimmed()};
    if (key.first.isEmpty() || key.second.isEmpty())
        return;
    // The size serves as the sign of a change: when it differs from the recorded one, the key set
    // no longer describes the list and a lookup could miss or invent an album.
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
    // The key is moved only now, since the append above still copies its two names.
    m_albumKeys.insert(std::move(key));
    m_albumKeysFor = albums.size();
}

// Works like addToAlbumList, with its own set and recorded size, but compares the name exactly as
// given: no trimming, and an empty name is accepted.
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

// Replaces the genre list from the whole library, whatever filter is active. A hash set has no
// defined order, so the sort is what makes the result repeatable.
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
    // Has to be worked out before the first sort: sorting gives artistList its own storage, and
    // the addresses would no longer match.
    const bool shared = filteredArtistList.constData() == artistList.constData() &&
                        filteredArtistList.size() == artistList.size();
    library_rules::sortArtistsByName(artistList, ascending);
    if (shared)
        filteredArtistList = artistList; // one list: sorted once
    else
        library_rules::sortArtistsByName(filteredArtistList, ascending);
    _notify();
}

namespace {
// True when both lists hold exactly the same song objects (in any order).
bool sameSongs(const SongList &a, const SongList &b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true; // one shared list
    QSet<const Song *> members;
    members.reserve(a.size());
    for (const SongPtr &song : a)
        members.insert(song.get());
    // A repeated song makes the set smaller than the list. Without this test [x, x, y] and [x, y,
    // y] would pass as equal, since their sizes agree and every song is found.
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
    // Without a filter the songs view lists every song: one sort serves both lists
    // (songs with equal titles have no defined order either way).
    const bool same = sameSongs(allSongList, filtered);
    // Comes after the comparison, because sorting separates lists that shared storage and
    // sameSongs would lose its quick answer.
    library_rules::sortSongsByTitle(allSongList, true);
    if (same)
        filtered = allSongList;
    else
        library_rules::sortSongsByTitle(filtered, true);
    _notify();
    co_return;
}

// Unlike the ascending title sort, this one and the duration sorts reorder only the filtered list.
// If it shares storage with allSongList it is detached first, so the library's own order stays.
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

// Rebuilds the filtered songs from the whole library, so choosing a second genre does not narrow
// the first. Genres are compared exactly, including case.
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
    // These two come last: both read the filtered songs, and the artist filter also reads
    // selectedGenre.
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
    // Holds each song's complete artist text. A song by "A, B" therefore keeps an artist listed as
    // "A, B", not one listed as "A".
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

// Keeps the albums that at least one filtered song belongs to, in the order of `albums`. It reads
// the filtered songs, so those must be up to date first.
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

// Restores the songs only; selectedGenre and genreFilterActive are left to the caller, as
// filterByGenre does.
void LibraryProvider::clearFilter()
{
    SongList &filtered = *filteredSongList();
    filtered.clear();
    filtered.append(allSongList);
}

// Searches the whole library, so an active genre filter does not shorten the album. With no album
// selected the playlist is empty and unnamed.
PlaylistPtr LibraryProvider::songsFromSelectedAlbum()
{
    if (!selectedAlbum)
        return Playlist::create(QString(), PlaylistType::album);
    const AlbumKey wanted{selectedAlbum->albumName, selectedAlbum->artistNames};
    SongList songs;
    for (const SongPtr &song : allSongList) {
        // The key uses the first artist only: a song by "A, B" belongs to the album filed under
        // "A".
        const auto key = library_rules::albumKeyOf(*song);
        if (key && *key == wanted)
            songs.append(song);
    }
    // By track number, a missing one counted as 0; songs with the same number (several
    // discs, missing numbers) in the order of their paths.
    std::sort(songs.begin(), songs.end(), [](const SongPtr &a, const SongPtr &b) {
        const qint64 left = a->trackNumber.value_or(0);
        const qint64 right = b->trackNumber.value_or(0);
        return left != right ? left < right : a->path < b->path;
    });
    return Playlist::create(selectedAlbum->albumName, PlaylistType::album, std::move(songs));
}

void LibraryProvider::showAlbumSongs(QObject *context, const Album &album)
{
    Q_UNUSED(context);
    // Must be set before the next call, which reads the album from this field.
    selectedAlbum = album;
    const PlaylistPtr playlist = songsFromSelectedAlbum();
    if (PlayerProvider *player = PlayerProvider::i()) {
        player->setSelectedAlbumPlaylist(playlist);
        // Playback is started without being awaited, so the view switches to the album at once.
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
        // Looks for the name anywhere in the text, so the second artist of "A, B" finds the song
        // too.
        if (song->artistNames && song->artistNames->contains(name))
            songs.append(song);
    }
    co_return Playlist::create(name, PlaylistType::artist, std::move(songs));
}

// Prepares the playlist for the player but, unlike showAlbumSongs, does not start it.
QCoro::Task<void> LibraryProvider::showArtistSongs(Artist artist)
{
    selectedArtist = std::move(artist);
    const PlaylistPtr playlist = co_await songsFromSelectedArtist();
    if (PlayerProvider *player = PlayerProvider::i())
        player->setSelectedArtistPlaylist(playlist);
    showingArtistSongs = true;
    _notify();
}

// Only the flag changes; the selected album and the player's playlist stay as they are.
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
