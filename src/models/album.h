#pragma once

#include "models/json.h"

#include <QString>
#include <optional>

// One album of the library: an album name under the artist it is listed under.
struct Album {
    QString albumName;
    QString artistNames;
    std::optional<QString> albumArt;
    std::optional<qint64> albumId;

    static Album fromJson(const json::Value &object);
    json::Value toJson(json::Allocator &allocator) const;
};
