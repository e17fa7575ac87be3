/*
 * Builds metadata cache entries from tags or JSON, and stores them by path in insertion order.
 * MetadataCache holds keys and entries in two parallel lists, with a hash from each path to its
 * position in both. Every change must keep the three in step: appending and replacing do so
 * directly, while removals shift positions and end in reindex().
 */
#include "models/cached_metadata.h"

#include <QFileInfo>

namespace {
constexpr const char *kWhat = "metadata cache entry";
}

CachedMetadata CachedMetadata::fromJson(const json::Value &object)
{
    json::requireObject(object, kWhat);
    CachedMetadata entry;
    entry.path = json::requiredText(object, "path", kWhat);
    entry.mtimeMs = json::requiredInteger(object, "mtimeMs", kWhat);
    entry.trackName = json::requiredText(object, "trackName", kWhat);
    entry.artistNames = json::optionalText(object, "artistNames", kWhat);
    entry.albumName = json::optionalText(object, "albumName", kWhat);
    entry.trackDuration = json::optionalInteger(object, "trackDuration", kWhat);
    entry.genre = json::optionalText(object, "genre", kWhat);
    entry.trackNumber = json::optionalInteger(object, "trackNumber", kWhat);
    // A missing key reaches MeasuredPitch::fromJson() as nullptr, so that reader decides what
    // absence means.
    entry.measuredPitch = MeasuredPitch::fromJson(json::member(object, "measuredPitch"));
    return entry;
}

json::Value CachedMetadata::toJson(json::Allocator &a) const
{
    json::Value o(rapidjson::kObjectType);
    o.AddMember("path", json::textValue(path, a), a);
    // The cast picks RapidJSON's int64_t constructor; qint64 can be a different 64-bit type, which
    // would make the call ambiguous.
    o.AddMember("mtimeMs", json::Value(int64_t(mtimeMs)), a);
    o.AddMember("trackName", json::textValue(trackName, a), a);
    o.AddMember("artistNames", json::optionalTextValue(artistNames, a), a);
    o.AddMember("albumName", json::optionalTextValue(albumName, a), a);
    o.AddMember("trackDuration", json::optionalIntegerValue(trackDuration), a);
    o.AddMember("genre", json::optionalTextValue(genre, a), a);
    // Written only when known, so entries of songs without one keep their shape.
    if (trackNumber)
        o.AddMember("trackNumber", json::Value(int64_t(*trackNumber)), a);
    if (measuredPitch)
        o.AddMember("measuredPitch", measuredPitch->toJson(a), a);
    return o;
}

QString fileNameWithoutExtension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // Only the last dot counts: "/m/a.b.flac" gives "a.b" and "/m/track" gives "track". A name
    // whose only dot comes first, such as ".flac", gives an empty text.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

CachedMetadata CachedMetadata::fromMetadata(const QString &path, qint64 mtimeMs, const TagRecord &tags,
                                            const std::optional<QString> &albumName,
                                            const std::optional<QString> &genre)
{
    CachedMetadata entry;
    entry.path = path;
    entry.mtimeMs = mtimeMs;
    entry.trackName = (tags.title && !tags.title->isEmpty()) ? *tags.title : fileNameWithoutExtension(path);
    if (tags.artists)
        entry.artistNames = tags.artists->join(QStringLiteral(", "));
    // A given album name wins even when it is empty; the tag is used only when none is passed. The
    // pitch stays unset in the new entry.
    entry.albumName = albumName ? albumName : tags.album;
    entry.trackDuration = tags.duration;
    entry.genre = genre;
    entry.trackNumber = tags.trackNumber;
    return entry;
}

CachedMetadata CachedMetadata::copyWith(const std::optional<QString> &newAlbumName,
                                        const std::optional<qint64> &newTrackDuration) const
{
    CachedMetadata copy = *this;
    // An absent argument means "keep", so this method cannot clear a field.
    if (newAlbumName)
        copy.albumName = newAlbumName;
    if (newTrackDuration)
        copy.trackDuration = newTrackDuration;
    return copy;
}

const CachedMetadata *MetadataCache::find(const QString &path) const
{
    const auto it = m_index.constFind(path);
    // The pointer leads into the list of entries, so use it before the cache is next changed.
    return it == m_index.cend() ? nullptr : &m_values[*it];
}

void MetadataCache::insert(const QString &path, CachedMetadata entry)
{
    const auto it = m_index.constFind(path);
    if (it != m_index.cend()) {
        m_values[*it] = std::move(entry);
        return;
    }
    // The size is taken before the append, which makes it the new entry's position: with two
    // entries stored, the third is indexed at 2.
    m_index.insert(path, m_keys.size());
    m_keys.append(path);
    m_values.append(std::move(entry));
}

void MetadataCache::remove(const QString &path)
{
    const auto it = m_index.constFind(path);
    if (it == m_index.cend())
        return;
    // The position is copied out because reindex() clears the hash that the iterator points into.
    const qsizetype at = *it;
    m_keys.removeAt(at);
    m_values.removeAt(at);
    // Removing position 1 of three moves the last entry from 2 to 1, so its stored position must
    // be renewed. This costs a pass over all keys; retainOnly() does it once for many removals.
    reindex();
}

void MetadataCache::retainOnly(const QSet<QString> &keep)
{
    QList<QString> keys;
    QList<CachedMetadata> values;
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        if (keep.contains(m_keys[i])) {
            keys.append(m_keys[i]);
            // Entries are moved, leaving husks in the old list, which is replaced as a whole
            // below.
            values.append(std::move(m_values[i]));
        }
    }
    m_keys = std::move(keys);
    m_values = std::move(values);
    reindex();
}

void MetadataCache::clear()
{
    m_keys.clear();
    m_values.clear();
    m_index.clear();
}

void MetadataCache::reserve(qsizetype size)
{
    m_keys.reserve(size);
    m_values.reserve(size);
    m_index.reserve(size);
}

void MetadataCache::reindex()
{
    m_index.clear();
    m_index.reserve(m_keys.size());
    // Relies on the keys being distinct, which insert() ensures by looking the path up first.
    for (qsizetype i = 0; i < m_keys.size(); ++i)
        m_index.insert(m_keys[i], i);
}
