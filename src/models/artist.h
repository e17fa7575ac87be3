#pragma once

#include "models/json.h"

#include <QString>
#include <optional>

// One artist of the library. Artists made by the library carry only their name.
struct Artist {
    QString name;
    std::optional<QString> imageUrl;
    std::optional<qint64> totalSongs;

    // The name as search compares it (halvera::foldForSearch), worked out once per
    // name: the cache keeps a shared copy of the name it was made from, so a changed
    // `name` is noticed. Used on the UI thread only.
    const QString &searchKey() const;
    // Default-initialised, so `Artist{name, image, count}` stays complete.
    mutable QString _searchKeyFrom{};
    mutable QString _searchKey{};

    static Artist fromJson(const json::Value &object);
    json::Value toJson(json::Allocator &allocator) const;
};
