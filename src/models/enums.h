#pragma once

#include <QString>
#include <optional>

// The list a player list came from. Files and preferences store the value's name.
enum class PlaylistType { all, playlist, album, artist };

// Play modes; the preference "playMode" stores the position.
enum class PlayMode { normal, shuffle, repeatOne, repeatAll };

inline QString playlistTypeName(PlaylistType type)
{
    switch (type) {
    case PlaylistType::all: return QStringLiteral("all");
    case PlaylistType::playlist: return QStringLiteral("playlist");
    case PlaylistType::album: return QStringLiteral("album");
    case PlaylistType::artist: return QStringLiteral("artist");
    }
    return QStringLiteral("all");
}

inline std::optional<PlaylistType> playlistTypeFromName(const QString &name)
{
    if (name == QLatin1String("all")) return PlaylistType::all;
    if (name == QLatin1String("playlist")) return PlaylistType::playlist;
    if (name == QLatin1String("album")) return PlaylistType::album;
    if (name == QLatin1String("artist")) return PlaylistType::artist;
    return std::nullopt;
}
