/*
 * Builds playlists and converts them to and from JSON. `fromJson` checks the object, reads every
 * song into a new list and hands the result to `create`; `toJson` walks the shared list in order,
 * so a round trip keeps the order of the songs.
 */
#include "models/playlist.h"

namespace {
constexpr const char *kWhat = "playlist";
}

std::shared_ptr<Playlist> Playlist::create(const QString &name, PlaylistType type, SongList songs)
{
    auto playlist = std::make_shared<Playlist>();
    playlist->name = name;
    // The member initializer has already made an empty list, so the songs are moved into an object
    // that no other playlist shares yet.
    playlist->type = type;
    *playlist->songList = std::move(songs);
    return playlist;
}

json::Value Playlist::toJson(json::Allocator &a) const
{
    json::Value o(rapidjson::kObjectType);
    o.AddMember("name", json::textValue(name, a), a);
    json::Value songs(rapidjson::kArrayType);
    songs.Reserve(rapidjson::SizeType(songList->size()), a);
    // Entries are dereferenced unchecked, so the list must hold no null song.
    for (const SongPtr &song : *songList)
        songs.PushBack(song->toJson(a), a);
    o.AddMember("songList", songs, a);
    o.AddMember("type", json::textValue(playlistTypeName(type), a), a);
    return o;
}

std::shared_ptr<Playlist> Playlist::fromJson(const json::Value &object)
{
    json::requireObject(object, kWhat);
    const QString name = json::requiredText(object, "name", kWhat);
    const json::Value *songs = json::member(object, "songList");
    if (!songs || !songs->IsArray())
        throw JsonReadError(QStringLiteral("playlist \"songList\" must be an array, found %1").arg(json::typeName(songs)));
    SongList list;
    list.reserve(songs->Size());
    // Each element becomes a new `Song`, so a path listed twice gives two distinct songs. An
    // exception from one bad song leaves the function, and no partial playlist is returned.
    for (const json::Value &element : songs->GetArray())
        list.append(std::make_shared<Song>(Song::fromJson(element)));
    PlaylistType type = PlaylistType::playlist;
    if (const json::Value *t = json::member(object, "type"); t && t->IsString())
        type = playlistTypeFromName(json::text(*t)).value_or(PlaylistType::playlist);
    return create(name, type, std::move(list));
}
