#pragma once

// Durations as the views print them: minutes, ":" and two-digit seconds.

#include <QString>
#include <QtGlobal>

#include <optional>

// "" for nothing, "--:--" below 1 ms, else "M:SS" (minutes unbounded, no leading zeros).
QString formatDuration(std::optional<qint64> milliseconds);

// "M:SS" of whole seconds (a negative value counts as 0).
QString formatMinutes(qint64 seconds);
