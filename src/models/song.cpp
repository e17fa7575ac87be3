#include "models/song.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char *kWhat = "song";

// "albumId" accepts a real number and truncates it toward zero; one outside the
// integer range fails like any other wrong value.
std::optional<qint64> readAlbumId(const json::Value &object)
{
    const json::Value *v = json::member(object, "albumId");
    if (!v || v->IsNull())
        return std::nullopt;
    if (v->IsInt64())
        return v->GetInt64();
    if (v->IsDouble()) {
        const double truncated = std::trunc(v->GetDouble());
        if (std::isfinite(truncated) && truncated >= -9.2233720368547758e18 && truncated < 9.2233720368547758e18)
            return qint64(truncated);
    }
    throw JsonReadError(QStringLiteral("song \"albumId\" must be a number or null, found %1").arg(json::typeName(v)));
}

// Image locations: the empty text means "no image".
std::optional<QString> readImage(const json::Value &object, const char *key)
{
    std::optional<QString> value = json::optionalText(object, key, kWhat);
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}
} // namespace

const QString &Song::titleKey() const
{
    if (!_titleKeyFrom.isSharedWith(trackName) || _titleKey.isNull()) {
        _titleKeyFrom = trackName;
        _titleKey = trackName.toLower();
        _titleHead[0] = _titleHead[1] = 0;
        const qsizetype units = std::min<qsizetype>(_titleKey.size(), 8);
        for (qsizetype i = 0; i < units; ++i)
            _titleHead[i / 4] |= quint64(_titleKey.at(i).unicode()) << (48 - 16 * (i % 4));
    }
    return _titleKey;
}

Song Song::fromJson(const json::Value &object)
{
    json::requireObject(object, kWhat);
    Song song;
    song.trackName = json::requiredText(object, "trackName", kWhat);
    song.artistNames = json::optionalText(object, "artistNames", kWhat);
    song.albumName = json::optionalText(object, "albumName", kWhat);
    song.albumId = readAlbumId(object);
    song.trackNumber = json::optionalInteger(object, "trackNumber", kWhat);
    song.trackDuration = json::optionalInteger(object, "trackDuration", kWhat);
    song.path = json::requiredText(object, "path", kWhat);
    song.genre = json::optionalText(object, "genre", kWhat);
    song.imageUrl = readImage(object, "imageUrl");
    song.smallImageUrl = readImage(object, "smallImageUrl");
    song.platform = json::optionalText(object, "platform", kWhat);
    return song;
}

json::Value Song::toJson(json::Allocator &a) const
{
    json::Value o(rapidjson::kObjectType);
    o.AddMember("trackName", json::textValue(trackName, a), a);
    o.AddMember("artistNames", json::optionalTextValue(artistNames, a), a);
    o.AddMember("albumName", json::optionalTextValue(albumName, a), a);
    o.AddMember("albumId", json::optionalIntegerValue(albumId), a);
    o.AddMember("trackNumber", json::optionalIntegerValue(trackNumber), a);
    o.AddMember("trackDuration", json::optionalIntegerValue(trackDuration), a);
    o.AddMember("path", json::textValue(path, a), a);
    o.AddMember("genre", json::optionalTextValue(genre, a), a);
    o.AddMember("imageUrl", json::optionalTextValue(imageUrl, a), a);
    o.AddMember("smallImageUrl", json::optionalTextValue(smallImageUrl, a), a);
    o.AddMember("platform", json::optionalTextValue(platform, a), a);
    return o;
}
