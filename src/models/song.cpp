/*
 * Reads and writes a song's JSON form and keeps the lazily computed keys for sorting and search.
 * Both JSON directions walk the shared field table and pick the conversion from the member's type
 * at compile time, with the field's JSON kind settling the special cases. The search key is built
 * on top of the title key, whose refresh also discards an outdated search key.
 */
#include "models/song.h"

#include "models/song_fields.h"
#include "utilities/search_fold.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {
constexpr const char *kWhat = "song";

// "albumId" accepts a real number and truncates it toward zero; one outside the
// integer range fails like any other wrong value.
std::optional<qint64> readAlbumId(const json::Value &object, const char *key)
{
    const json::Value *v = json::member(object, key);
    if (!v || v->IsNull())
        return std::nullopt;
    if (v->IsInt64())
        return v->GetInt64();
    // 12.9 gives 12 and -12.9 gives -12. The bounds are -2^63, which fits a qint64, and 2^63,
    // which does not, hence `>=` below and `<` above; a cast outside them would be undefined.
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
    // Sharing a buffer is a pointer comparison, so an unchanged title costs no text comparison. A
    // null key means none has been made yet.
    if (!_titleKeyFrom.isSharedWith(trackName) || _titleKey.isNull()) {
        _titleKeyFrom = trackName;
        _titleKey = trackName.toLower();
        _searchKey = QString(); // worked out at the first search
        _titleHead[0] = _titleHead[1] = 0;
        // Unit 0 lands in bits 48 to 63 of the first integer, unit 3 in bits 0 to 15, and unit 4
        // starts the second. "ab" gives 0x0061006200000000 and 0.
        const qsizetype units = std::min<qsizetype>(_titleKey.size(), 8);
        for (qsizetype i = 0; i < units; ++i)
            _titleHead[i / 4] |= quint64(_titleKey.at(i).unicode()) << (48 - 16 * (i % 4));
    }
    return _titleKey;
}

const QString &Song::searchKey() const
{
    // Must come first: when the title has changed, this clears `_searchKey`, and the null test
    // below then rebuilds it.
    titleKey();
    if (_searchKey.isNull())
        _searchKey = halvera::isAscii(trackName) ? _titleKey : halvera::foldForSearch(trackName);
    return _searchKey;
}

Song Song::fromJson(const json::Value &object)
{
    json::requireObject(object, kWhat);
    Song song;
    // `measuredPitch` is not in the table, so it stays absent in a song read from JSON.
    song_fields::forEach([&](const auto &field) {
        using F = std::remove_cvref_t<decltype(field)>;
        auto &value = song.*F::song;
        using V = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<V, QString>) {
            value = json::requiredText(object, field.name, kWhat);
        } else if constexpr (std::is_same_v<V, std::optional<QString>>) {
            value = field.json == song_fields::JsonKind::image ? readImage(object, field.name)
                                                               : json::optionalText(object, field.name, kWhat);
        } else {
            // A field of a fourth member type stops the build here instead of being read as an
            // integer.
            static_assert(std::is_same_v<V, std::optional<qint64>>);
            value = field.json == song_fields::JsonKind::albumId ? readAlbumId(object, field.name)
                                                                 : json::optionalInteger(object, field.name, kWhat);
        }
    });
    return song;
}

json::Value Song::toJson(json::Allocator &a) const
{
    json::Value o(rapidjson::kObjectType);
    song_fields::forEach([&](const auto &field) {
        using F = std::remove_cvref_t<decltype(field)>;
        const auto &value = this->*F::song;
        using V = std::remove_cvref_t<decltype(value)>;
        // The key refers to the table's string literal without copying it, which works because the
        // literal lives as long as the program.
        const json::Value::StringRefType key(field.name);
        if constexpr (std::is_same_v<V, QString>)
            o.AddMember(key, json::textValue(value, a), a);
        else if constexpr (std::is_same_v<V, std::optional<QString>>)
            o.AddMember(key, json::optionalTextValue(value, a), a);
        else
            o.AddMember(key, json::optionalIntegerValue(value), a);
    });
    return o;
}
