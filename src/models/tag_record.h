#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What the tag reader answers for one audio file.
struct TagRecord {
    std::optional<QString> title;
    std::optional<QStringList> artists;
    std::optional<QString> album;
    std::optional<QString> albumArtist;
    std::optional<QString> genre;
    std::optional<qint64> duration; // milliseconds
    // The track's position on its album (an ID3 "3/12" gives 3).
    std::optional<qint64> trackNumber;
    std::optional<QByteArray> picture;
};
