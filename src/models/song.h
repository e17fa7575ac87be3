#pragma once

#include "models/json.h"
#include "models/measured_pitch.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One audio file of the library, identified by its path. Songs are shared by
// reference between the library, the player and the playlists; two references are
// the same song only when they point at the same object.
struct Song {
    QString trackName;
    std::optional<QString> artistNames;
    std::optional<QString> albumName;
    std::optional<qint64> albumId;
    std::optional<qint64> trackNumber;
    std::optional<qint64> trackDuration; // milliseconds
    QString path;
    std::optional<QString> genre;
    std::optional<QString> imageUrl;
    std::optional<QString> smallImageUrl;
    std::optional<QString> platform;
    // Kept in the metadata cache and the track database, not in the song's JSON form.
    std::optional<MeasuredPitch> measuredPitch;

    // The lower-cased title the title sorts compare. Worked out once per title: the
    // cache holds a shared copy of the title it was made from, so any change to
    // `trackName` (which detaches from that copy) is noticed. Used by one thread at a
    // time: the UI thread, or the library load before it hands the song over.
    const QString &titleKey() const;
    // The key's first eight UTF-16 units packed into two integers, earlier units in
    // higher bits and a missing unit as 0: two titles whose heads differ compare as
    // their heads do, so a sort rarely needs the keys themselves. Kept with the key.
    const quint64 *titleHead() const
    {
        titleKey();
        return _titleHead;
    }
    // The title as search compares it (halvera::foldForSearch): case and accents
    // folded. Worked out at the first search rather than at the library load, which
    // sorts by the title key alone; a plain ASCII title shares the title key's text.
    const QString &searchKey() const;
    mutable QString _titleKeyFrom;
    mutable QString _titleKey;
    mutable QString _searchKey;
    mutable quint64 _titleHead[2] = {0, 0};

    // Throws JsonReadError when a field has the wrong type or a required text is missing.
    static Song fromJson(const json::Value &object);
    // All eleven keys in field order; an absent value is written as null.
    json::Value toJson(json::Allocator &allocator) const;
};

using SongPtr = std::shared_ptr<Song>;
using SongList = QList<SongPtr>;

// The value every song made on this system carries in `platform`.
inline const QString kThisPlatform = QStringLiteral("macos");
// Stands for a missing artist or album.
inline const QString kUnknown = QStringLiteral("<unknown>");
