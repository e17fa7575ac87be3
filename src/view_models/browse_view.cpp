/*
 * Mirrors what the library and the player say about the open album and artist into plain members
 * that QML binds to. A notification from the library, the player or the artwork service runs the
 * same full re-read in _sync(), which compares before it stores and emits. The actions go the
 * other way: they call the providers and leave the members alone, so the view changes only when a
 * provider notifies back.
 */
#include "view_models/browse_view.h"

#include "providers/library_provider.h"
#include "providers/player_provider_macos.h"
#include "services/artwork_service.h"
#include "utilities/async.h"
#include "view_models/album_list_model.h"
#include "view_models/browse_rules.h"
#include "view_models/view_rules.h"

#include <QQmlEngine>

BrowseView::BrowseView(QObject *parent) : QObject(parent)
{
    connect(LibraryProvider::i(), &LibraryProvider::changed, this, &BrowseView::_sync);
    connect(PlayerProviderMacos::i(), &PlayerProviderMacos::changed, this, &BrowseView::_sync);
    // The header's picture is worked out in _sync(), so newly saved artwork is a reason of its own
    // to read again.
    connect(ArtworkService::i(), &ArtworkService::saved, this, &BrowseView::_sync);
    // Fills the members at once, so QML's first read does not depend on a notification having
    // come.
    _sync();
}

BrowseView *BrowseView::create(QQmlEngine *engine, QJSEngine *)
{
    return new BrowseView(engine);
}

void BrowseView::_sync()
{
    const LibraryProvider *library = LibraryProvider::i();
    const PlayerProviderMacos *player = PlayerProviderMacos::i();

    // The field is stored before the signal goes out, so a binding that reads it inside the signal
    // gets the new value.
    auto update = [this](auto &field, const auto &value, void (BrowseView::*signal)()) {
        if (field == value)
            return false;
        field = value;
        emit(this->*signal)();
        return true;
    };
    update(m_showingAlbumSongs, library->showingAlbumSongs, &BrowseView::showingAlbumSongsChanged);
    update(m_showingArtistSongs, library->showingArtistSongs, &BrowseView::showingArtistSongsChanged);
    update(m_canPlayAll, !LibraryProvider::filteredSongList()->isEmpty(), &BrowseView::canPlayAllChanged);

    const std::optional<Album> &album = library->selectedAlbum;
    const bool hasAlbumSongs = player->selectedAlbumPlaylist != nullptr;
    const QString albumName = album ? album->albumName : QString();
    const QString albumArtist = album ? view_rules::artistSubtitle(album->artistNames) : QString();
    const QUrl artwork =
        album ? view_rules::chooseArtwork(browse_rules::headerArtwork(AlbumListModel::artworkOf(*album))).url : QUrl();
    // The five album values share one signal. They are compared as a group and all stored before
    // it is emitted, so a handler does not see the new name beside the old picture.
    if (m_hasAlbumSongs != hasAlbumSongs || m_hasSelectedAlbum != album.has_value() || m_albumName != albumName ||
        m_albumArtist != albumArtist || m_albumHeaderArtwork != artwork) {
        m_hasAlbumSongs = hasAlbumSongs;
        m_hasSelectedAlbum = album.has_value();
        m_albumName = albumName;
        m_albumArtist = albumArtist;
        m_albumHeaderArtwork = artwork;
        emit albumChanged();
    }

    const bool hasArtistSongs = player->selectedArtistPlaylist != nullptr;
    const QString artistName = library->selectedArtist ? library->selectedArtist->name : QString();
    if (m_hasArtistSongs != hasArtistSongs || m_hasSelectedArtist != library->selectedArtist.has_value() ||
        m_artistName != artistName) {
        m_hasArtistSongs = hasArtistSongs;
        m_hasSelectedArtist = library->selectedArtist.has_value();
        m_artistName = artistName;
        emit artistChanged();
    }
}

void BrowseView::stopShowingAlbumSongs()
{
    LibraryProvider::i()->stopShowingAlbumSongs();
}

void BrowseView::stopShowingArtistSongs()
{
    LibraryProvider::i()->stopShowingArtistSongs();
}

void BrowseView::playAlbumRow(int row)
{
    PlayerProviderMacos *player = PlayerProviderMacos::i();
    // The row counts within the player's own album list. The call is a coroutine, spawned because
    // this method returns to QML without waiting for it.
    halvera::spawn(player->playFromPlaylist(row, player->selectedAlbumPlaylist));
}

void BrowseView::playArtistRow(int row)
{
    PlayerProviderMacos *player = PlayerProviderMacos::i();
    halvera::spawn(player->playFromPlaylist(row, player->selectedArtistPlaylist));
}
