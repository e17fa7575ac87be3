/*
 * Stands between the views and the playlist store. Each changed signal of the store runs _sync,
 * which compares the store with the values last announced and emits only the signals whose values
 * differ. The actions read the store afresh at each call, check rows against the selected
 * playlist, and pass the work on to the store or the player.
 */
#include "view_models/playlists_view.h"

#include "providers/library_provider.h"
#include "providers/player_provider_macos.h"
#include "providers/playlist_provider.h"
#include "utilities/async.h"
#include "view_models/browse_rules.h"
#include "view_models/player_view.h"
#include "view_models/view_rules.h"

#include <QQmlEngine>

// m_count holds the number last announced, while count() reads the store directly. Starting it
// from count() keeps the first _sync from announcing a change.
PlaylistsView::PlaylistsView(QObject *parent) : QObject(parent), m_count(count())
{
    connect(PlaylistProvider::i(), &PlaylistProvider::changed, this, &PlaylistsView::_sync);
    _sync();
}

void PlaylistsView::_sync()
{
    if (count() != m_count) {
        m_count = count();
        emit countChanged();
    }
    const PlaylistProvider *store = PlaylistProvider::i();
    // With no playlist selected the name is empty, so clearing the selection counts as a change of
    // name too.
    const QString name = store->selectedPlaylist ? store->selectedPlaylist->name : QString();
    if (store->isShowingPlaylist != m_isShowingPlaylist || name != m_selectedPlaylistName) {
        m_isShowingPlaylist = store->isShowingPlaylist;
        m_selectedPlaylistName = name;
        emit selectionChanged();
    }
}

void PlaylistsView::hidePlaylist()
{
    PlaylistProvider::i()->hidePlaylist();
}

void PlaylistsView::removeSong(int row)
{
    PlaylistProvider *store = PlaylistProvider::i();
    const PlaylistPtr playlist = store->selectedPlaylist;
    if (!playlist || row < 0 || row >= playlist->songList->size())
        return;
    store->removeSongFromPlaylist(playlist->songList->at(row), playlist);
}

void PlaylistsView::moveSong(int from, int to)
{
    PlaylistProvider *store = PlaylistProvider::i();
    if (!store->selectedPlaylist || from == to)
        return;
    const int size = int(store->selectedPlaylist->songList->size());
    // Both positions refer to the list as the user sees it: with five songs each must lie in 0 to
    // 4. The store takes a different index for the target, which reorderNewIndex derives from the
    // pair.
    if (from < 0 || from >= size || to < 0 || to >= size)
        return;
    store->moveSong(from, browse_rules::reorderNewIndex(from, to));
}

bool PlaylistsView::tryToPlay(int row)
{
    PlaylistProvider *store = PlaylistProvider::i();
    const PlaylistPtr playlist = store->selectedPlaylist;
    if (!playlist || row < 0 || row >= playlist->songList->size())
        return false;
    const SongPtr song = playlist->songList->at(row);
    // A missing platform and an empty one are treated alike. The library is searched by path,
    // since the playlist may hold a different song object for the same file.
    if (!song->platform || song->platform->isEmpty()) {
        const SongList &library = *LibraryProvider::libraryPlaylist()->songList;
        const bool inLibrary = std::any_of(library.cbegin(), library.cend(),
                                           [&](const SongPtr &known) { return known->path == song->path; });
        if (inLibrary) {
            song->platform = kThisPlatform;
            halvera::spawn(store->savePlaylists());
        }
    }
    // Read after the step above, so a song just matched in the library counts as this system's. A
    // song that still has no platform differs from kThisPlatform and answers true.
    const bool otherDevice = song->platform != kThisPlatform;
    halvera::spawn(PlayerProviderMacos::i()->playFromPlaylist(row, playlist));
    return otherDevice;
}

PlaylistsView *PlaylistsView::create(QQmlEngine *engine, QJSEngine *)
{
    // The engine becomes the parent, so the view is deleted with it at the latest.
    return new PlaylistsView(engine);
}

int PlaylistsView::count() const
{
    return int(PlaylistProvider::i()->playlists.size());
}

QVariantList PlaylistsView::addToPlaylistItems() const
{
    QVariantList items;
    for (const auto &item : view_rules::addToPlaylistItems(PlaylistProvider::i()->playlists))
        items.append(QVariantMap{{QStringLiteral("text"), item.text},
                                 {QStringLiteral("value"), item.value},
                                 {QStringLiteral("heading"), item.heading}});
    return items;
}

void PlaylistsView::addSong(const QString &playlistName, const QVariant &song)
{
    if (SongPtr value = songFromValue(song))
        PlaylistProvider::i()->addSongtoPlaylist(playlistName, value);
}

bool PlaylistsView::addSongToFirstUserPlaylist(const QVariant &song)
{
    const SongPtr value = songFromValue(song);
    if (!value)
        return false;
    // Goes in store order and skips the favorites: with favorites, Rock and Jazz the song is added
    // to Rock. If the favorites are the only playlist, nothing is added and the answer is false.
    for (const PlaylistPtr &playlist : PlaylistProvider::i()->playlists) {
        if (playlist->name != PlaylistProvider::kFavoritesName) {
            PlaylistProvider::i()->addSongtoPlaylist(playlist->name, value);
            return true;
        }
    }
    return false;
}

bool PlaylistsView::newPlaylist(const QString &name)
{
    return PlaylistProvider::i()->newPlaylist(name);
}
