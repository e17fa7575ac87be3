#pragma once

// The scan's pure rules: which files count as music, the root folders of a folder
// list, the folder key that identifies a folder list, the album name taken from a
// file's folder, the scan-rate smoothing and the wording of the build-time estimate.
// No event loop, no state.

#include <QString>
#include <QStringList>

#include <optional>

namespace scan_rules {

// The supported extensions, upper case, in the program's order.
extern const QStringList kSupportedExtensions;

// True when the file name's extension (its last dot and what follows) is one of the
// supported ones, ignoring case.
bool hasSupportedExtension(const QString &fileName);

// Collapses repeated separators, drops "." segments, lets ".." remove the segment
// before it and drops a trailing separator ("/" stays "/").
QString normalizePath(const QString &path);

// The root folders of a folder list: normalised, sorted in code-unit order, with
// every path that equals or lies below an earlier kept path left out.
QStringList dedupeRootFolders(const QStringList &paths);

// The folder key: trimmed paths, sorted, joined by "|".
QString hashFolderPaths(const QStringList &paths);

// The album name for a file: `albumName` when present and not empty, else the name
// of the folder holding the file (or `albumName` when that cannot be had).
std::optional<QString> deriveAlbumNameFromPath(const QString &path, const std::optional<QString> &albumName);

// The smoothed scan rate in ms per file: the new rate, blended 70/30 with the
// stored one when there is one.
double smoothScanRate(std::optional<double> stored, double rate);

// "Estimated build time: ..." for `seconds`, with " (initial estimate)" when the
// rate used was the default one.
QString formatEstimate(double seconds, bool initial);

// The rate the estimate texts use when no scan rate is stored yet.
constexpr double kDefaultMsPerFile = 4.0;

} // namespace scan_rules
