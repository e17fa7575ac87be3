/*
 * Converts an artist to and from JSON and keeps a folded form of its name for searching.
 */
#include "models/artist.h"

#include "utilities/search_fold.h"

namespace {
constexpr const char *kWhat = "artist";
}

const QString &Artist::searchKey() const
{
    // While the cache shares the name's buffer, changing the name detaches it, so comparing
    // buffers reveals a change without comparing characters. The null test covers a key not yet
    // made.
    if (!_searchKeyFrom.isSharedWith(name) || _searchKey.isNull()) {
        _searchKeyFrom = name;
        _searchKey = halvera::foldForSearch(name);
    }
    return _searchKey;
}

Artist Artist::fromJson(const json::Value &object)
{
    json::requireObject(object, kWhat);
    Artist artist;
    artist.name = json::requiredText(object, "name", kWhat);
    artist.totalSongs = json::optionalInteger(object, "totalSongs", kWhat);
    artist.imageUrl = json::optionalText(object, "imageUrl", kWhat);
    // An empty address becomes no image, so toJson() writes it back as null.
    if (artist.imageUrl && artist.imageUrl->isEmpty())
        artist.imageUrl.reset();
    return artist;
}

json::Value Artist::toJson(json::Allocator &a) const
{
    json::Value o(rapidjson::kObjectType);
    o.AddMember("name", json::textValue(name, a), a);
    o.AddMember("imageUrl", json::optionalTextValue(imageUrl, a), a);
    o.AddMember("totalSongs", json::optionalIntegerValue(totalSongs), a);
    return o;
}
