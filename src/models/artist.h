#pragma once

#include "models/json.h"

#include <QString>
#include <optional>

// One artist of the library. Artists made by the library carry only their name.
struct Artist {
    QString name;
    std::optional<QString> imageUrl;
    std::optional<qint64> totalSongs;

    static Artist fromJson(const json::Value &object);
    json::Value toJson(json::Allocator &allocator) const;
};
