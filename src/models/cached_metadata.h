#pragma once

#include "models/json.h"
#include "models/measured_pitch.h"
#include "models/tag_record.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The metadata cache entry of one audio file: its tags as mapped onto a song, and
// the file's modification time when they were read.
struct CachedMetadata {
    QString path;
    qint64 mtimeMs = 0;
    QString trackName;
    std::optional<QString> artistNames;
    std::optional<QString> albumName;
    std::optional<qint64> trackDuration;
    std::optional<QString> genre;
    // Optional in the file: an entry without "trackNumber" has none.
    std::optional<qint64> trackNumber;
    // Optional in the file: an entry without "measuredPitch" has not been measured.
    std::optional<MeasuredPitch> measuredPitch;

    static CachedMetadata fromJson(const json::Value &object);
    json::Value toJson(json::Allocator &allocator) const;

    // The entry of a file just read by the tag reader. The title falls back to the
    // file name without its extension; `albumName` overrides the tag album; the
    // genre is the one given (already normalised), never the raw tag genre.
    static CachedMetadata fromMetadata(const QString &path, qint64 mtimeMs, const TagRecord &tags,
                                       const std::optional<QString> &albumName, const std::optional<QString> &genre);

    CachedMetadata copyWith(const std::optional<QString> &albumName, const std::optional<qint64> &trackDuration) const;
};

// The file name of `path` without the last dot and what follows it.
QString fileNameWithoutExtension(const QString &path);

// Path -> entry, in insertion order (the cache file is written in this order).
// Replacing an entry keeps its position.
class MetadataCache {
public:
    const CachedMetadata *find(const QString &path) const;
    void insert(const QString &path, CachedMetadata entry);
    void remove(const QString &path);
    // Drops every entry whose key is not in `keep`, in one pass.
    void retainOnly(const QSet<QString> &keep);
    void clear();
    void reserve(qsizetype size);
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    const QList<QString> &keys() const { return m_keys; }
    const QList<CachedMetadata> &values() const { return m_values; }

private:
    void reindex();

    QList<QString> m_keys;
    QList<CachedMetadata> m_values;
    QHash<QString, qsizetype> m_index;
};
