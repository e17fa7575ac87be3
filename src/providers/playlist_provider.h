#pragma once

// The playlist store: the user's playlists with the favourites playlist first, kept
// in memory and in "playlists.json" in the application data directory. Songs are
// the same song here when their paths are equal.

#include "models/playlist.h"

#include <QObject>
#include <QCoro/QCoroTask>

#include <optional>

class PlaylistProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShowingPlaylist READ showingPlaylist NOTIFY changed)
    Q_PROPERTY(bool isLoading READ loading NOTIFY changed)

public:
    static inline const QString kFavoritesName = QStringLiteral("My Favorites");
    static inline const QString kFileName = QStringLiteral("playlists.json");

    static PlaylistProvider *i();
    // Destroys the instance (tests only; the caller lets loads and saves finish first).
    static void _resetForTests();

    QList<PlaylistPtr> playlists;
    PlaylistPtr selectedPlaylist;
    bool isShowingPlaylist = false;
    PlaylistPtr favoritesPlaylist;
    bool isLoading = false;
    std::optional<QString> playlistsPath;

    bool showingPlaylist() const { return isShowingPlaylist; }
    bool loading() const { return isLoading; }

    QCoro::Task<void> loadPlaylists();
    QCoro::Task<QString> getPlaylistsPath();
    QCoro::Task<void> savePlaylists();

    bool newPlaylist(const QString &name);
    void removePlaylist(const PlaylistPtr &playlist);
    void addSongtoPlaylist(const QString &playlistName, const SongPtr &song);
    void removeSongFromPlaylist(const SongPtr &song, const PlaylistPtr &playlist);
    void moveSong(int oldIndex, int newIndex);
    void toggleLike(const SongPtr &song);
    bool favoritesInclude(const SongPtr &song) const;
    void showPlaylist(const PlaylistPtr &playlist);
    void hidePlaylist();

    // {"playlists": [...]}: the same array the file holds, under one key.
    json::Value toJson(json::Allocator &allocator) const;

    // True while a save started by this store has not finished.
    bool _isSaving() const { return m_savesRunning > 0; }

signals:
    void changed();

private:
    PlaylistProvider();
    void _startSave();
    QByteArray _encodePlaylists() const;

    int m_savesRunning = 0;
    // A save was asked for while the file was still being read: it runs once the
    // load has ended, so it cannot replace playlists not read yet.
    bool m_saveAfterLoad = false;
    // The file exists but did not load: it is moved aside before the first save.
    bool m_keepAsideBeforeSave = false;
};
