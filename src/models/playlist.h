#pragma once

#include "models/enums.h"
#include "models/json.h"
#include "models/song.h"

#include <QString>
#include <memory>

// A named, ordered list of songs. The song list is its own object so that two
// holders can share it: the library list plays the songs view's list itself.
struct Playlist {
    QString name;
    std::shared_ptr<SongList> songList = std::make_shared<SongList>();
    PlaylistType type = PlaylistType::playlist;

    static std::shared_ptr<Playlist> create(const QString &name, PlaylistType type, SongList songs = {});

    // "name", "songList", "type" in that order.
    json::Value toJson(json::Allocator &allocator) const;
    // "name" must be a text and "songList" an array of songs; a missing or unknown
    // "type" reads as `playlist`.
    static std::shared_ptr<Playlist> fromJson(const json::Value &object);
};

using PlaylistPtr = std::shared_ptr<Playlist>;
