#pragma once

// Real audio files for the benchmarks that scan a folder.

#include <QString>

namespace bench {

// `files` short tagged files in `music`, by Artist N/Album N/Disc N folders, of eleven
// formats in turn: one small template per format made with ffmpeg in `templates`
// (removed after), then copies each given its own title, artist and album. `program`
// names the benchmark in its diagnostics.
bool makeTaggedMusic(const char *program, const QString &music, const QString &templates, int files);

} // namespace bench
