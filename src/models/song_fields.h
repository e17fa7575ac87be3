#pragma once

// The eleven fields of a song in one table, in their one order (the order of the
// members of a song's JSON object). The JSON reader and writer, the track database's
// schema, its binds and its reads, and the copies between a song and its metadata
// cache entry all walk this table, so a field added here reaches every one of them,
// and a field missing here reaches none.

#include "models/cached_metadata.h"
#include "models/song.h"

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace song_fields {

// How a field's JSON value is read.
enum class JsonKind {
    requiredText,    // a text; missing or null is an error
    optionalText,    // a text or null
    optionalInteger, // an integer or null
    albumId,         // an integer, a real number truncated toward zero, or null
    image,           // a text or null; the empty text means "no image"
};

// One field: `SongMember` is the song's member, `CacheMember` the metadata cache
// entry's member that keeps the same value (nullptr when the cache does not keep it).
// `name` is both the JSON key and the track database's column; `sqlType` is the
// column's declaration; `key` marks the field that identifies a song (the database's
// primary key, its first column).
template <auto SongMember, auto CacheMember>
struct Field {
    static constexpr auto song = SongMember;
    static constexpr auto cache = CacheMember;
    static constexpr bool cached = !std::is_null_pointer_v<decltype(CacheMember)>;
    const char *name;
    JsonKind json;
    const char *sqlType;
    bool key = false;
};

inline constexpr auto kFields = std::make_tuple(
    Field<&Song::trackName, &CachedMetadata::trackName>{"trackName", JsonKind::requiredText, "TEXT NOT NULL"},
    Field<&Song::artistNames, &CachedMetadata::artistNames>{"artistNames", JsonKind::optionalText, "TEXT"},
    Field<&Song::albumName, &CachedMetadata::albumName>{"albumName", JsonKind::optionalText, "TEXT"},
    Field<&Song::albumId, nullptr>{"albumId", JsonKind::albumId, "INTEGER"},
    Field<&Song::trackNumber, &CachedMetadata::trackNumber>{"trackNumber", JsonKind::optionalInteger, "INTEGER"},
    Field<&Song::trackDuration, &CachedMetadata::trackDuration>{"trackDuration", JsonKind::optionalInteger,
                                                                "INTEGER"},
    Field<&Song::path, &CachedMetadata::path>{"path", JsonKind::requiredText, "TEXT PRIMARY KEY", true},
    Field<&Song::genre, &CachedMetadata::genre>{"genre", JsonKind::optionalText, "TEXT"},
    Field<&Song::imageUrl, nullptr>{"imageUrl", JsonKind::image, "TEXT"},
    Field<&Song::smallImageUrl, nullptr>{"smallImageUrl", JsonKind::image, "TEXT"},
    Field<&Song::platform, nullptr>{"platform", JsonKind::optionalText, "TEXT"});

inline constexpr std::size_t kCount = std::tuple_size_v<std::remove_cv_t<decltype(kFields)>>;

// Calls `visit(field)` for every field, in table order.
template <typename Visit>
constexpr void forEach(Visit &&visit)
{
    std::apply([&](const auto &...field) { (visit(field), ...); }, kFields);
}

// Copies the fields the metadata cache keeps from `entry` into `song`, the measured
// pitch (kept beside the table, not in the song's JSON form) included.
inline void copyFromCache(const CachedMetadata &entry, Song &song)
{
    forEach([&](const auto &field) {
        using F = std::remove_cvref_t<decltype(field)>;
        if constexpr (F::cached)
            song.*F::song = entry.*F::cache;
    });
    song.measuredPitch = entry.measuredPitch;
}

// Copies the fields the metadata cache keeps from `song` into `entry`, the measured
// pitch included.
inline void copyToCache(const Song &song, CachedMetadata &entry)
{
    forEach([&](const auto &field) {
        using F = std::remove_cvref_t<decltype(field)>;
        if constexpr (F::cached)
            entry.*F::cache = song.*F::song;
    });
    entry.measuredPitch = song.measuredPitch;
}

} // namespace song_fields
