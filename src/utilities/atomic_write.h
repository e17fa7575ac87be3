#pragma once

#include <QByteArray>
#include <QString>

namespace halvera {

// Replaces `path` with `data` so that at every moment the path holds either the old
// whole file or the new whole file: the data goes to "<path>.tmp", is flushed to
// disk, then renamed over the target. On failure the target is untouched, the
// temporary file is removed and `error` (when given) says why.
bool atomicWrite(const QString &path, const QByteArray &data, QString *error = nullptr);

// Moves a file that exists but cannot be read out of the way, so that a later save
// does not destroy it: "<path>.unreadable-<yyyyMMdd-HHmmss>" (a counter is added
// when that name is taken). Returns the new path, or empty on failure.
QString keepAside(const QString &path);

} // namespace halvera
