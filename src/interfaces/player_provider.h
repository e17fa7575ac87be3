#pragma once

// The player as the rest of the program sees it. There is one player per run,
// `PlayerProviderMacos`: `PlayerProviderMacos::i()` creates it on first access and
// registers it here, after which `PlayerProvider::i()` yields it. Start-up creates it
// right after the frame, before the library loads, so every later caller finds it.
// Tests may register a stand-in with setInstance(); while nothing is registered i()
// is nullptr and the library skips the calls it would make.

#include "models/playlist.h"

#include <QCoro/QCoroTask>

class PlayerProvider {
public:
    virtual ~PlayerProvider() = default;

    static PlayerProvider *i() { return s_instance; }
    static void setInstance(PlayerProvider *player) { s_instance = player; }

    // After the library has loaded its stored songs: finds the last played song in
    // the current list.
    virtual void loadLastPlayedSong() = 0;
    // The songs the album view and the artist view show.
    virtual void setSelectedAlbumPlaylist(PlaylistPtr playlist) = 0;
    virtual void setSelectedArtistPlaylist(PlaylistPtr playlist) = 0;
    // Plays `playlist` from `index`.
    virtual QCoro::Task<void> playFromPlaylist(int index, PlaylistPtr playlist) = 0;

private:
    static inline PlayerProvider *s_instance = nullptr;
};
