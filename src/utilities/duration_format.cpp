/*
 * Splits a duration by integer division, so fractions of a second are dropped, not rounded.
 */
#include "utilities/duration_format.h"

namespace {
QString minutesAndSeconds(qint64 minutes, qint64 seconds)
{
    return QString::number(minutes) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0'));
}
} // namespace

QString formatDuration(std::optional<qint64> milliseconds)
{
    if (!milliseconds)
        return QString();
    if (*milliseconds < 1)
        return QStringLiteral("--:--");
    // 65999 ms gives 1 minute and 5999 / 1000 = 5 seconds, so "1:05".
    return minutesAndSeconds(*milliseconds / 60000, (*milliseconds % 60000) / 1000);
}

QString formatMinutes(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return minutesAndSeconds(seconds / 60, seconds % 60);
}
