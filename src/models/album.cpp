/*
 * Converts an album to and from its JSON object, refusing a record whose names are missing or
 * whose members have the wrong type.
 */
#include "models/album.h"

namespace {
constexpr const char *kWhat = "album";
}

Album Album::fromJson(const json::Value &object)
{
    json::requireObject(object, kWhat);
    Album album;
    album.albumName = json::requiredText(object, "albumName", kWhat);
    album.artistNames = json::requiredText(object, "artistNames", kWhat);
    album.albumArt = json::optionalText(object, "albumArt", kWhat); // an empty text stays empty
    album.albumId = json::optionalInteger(object, "albumId", kWhat);
    return album;
}

json::Value Album::toJson(json::Allocator &a) const
{
    // Absent optionals are written as null, so all four keys are present. Texts live in the
    // allocator, which must outlive the returned value.
    json::Value o(rapidjson::kObjectType);
    o.AddMember("albumName", json::textValue(albumName, a), a);
    o.AddMember("artistNames", json::textValue(artistNames, a), a);
    o.AddMember("albumArt", json::optionalTextValue(albumArt, a), a);
    o.AddMember("albumId", json::optionalIntegerValue(albumId), a);
    return o;
}
