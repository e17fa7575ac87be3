#include "view_models/playlists_view.h"

#include "providers/playlist_provider.h"
#include "view_models/player_view.h"
#include "view_models/view_rules.h"

#include <QQmlEngine>

PlaylistsView::PlaylistsView(QObject *parent) : QObject(parent), m_count(count())
{
    connect(PlaylistProvider::i(), &PlaylistProvider::changed, this, [this]() {
        if (count() != m_count) {
            m_count = count();
            emit countChanged();
        }
    });
}

PlaylistsView *PlaylistsView::create(QQmlEngine *engine, QJSEngine *)
{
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
