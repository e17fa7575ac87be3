#pragma once

// Copies what describes a track (title, artists, album, album artist, genre, track
// and disc numbers, dates and the other text tags) and its front picture from one
// audio file into another that was just written, whatever the two formats are.

#include <QString>

namespace tag_copy {

// `target` is a file of the format `targetExtension` ("wav", "flac", "mp3", "ogg",
// "opus" or "m4a"; the target's own name may end otherwise, a temporary name say).
// A source without tags or with unreadable ones leaves the target as it is and is no
// failure. Answers false with `error` when the target's tags could not be saved.
bool copyTags(const QString &source, const QString &target, const QString &targetExtension, QString *error);

} // namespace tag_copy
