/*
 * Prints a benchmark's figures and remarks to standard output and computes the statistics behind
 * them. Lines are flushed as they are written, so a reader on a pipe gets them at once.
 */
#include "results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

void result(const QString &name, double value, const char *unit)
{
    std::printf("RESULT %s=%.4f %s\n", qPrintable(name), value, unit);
    std::fflush(stdout);
}

void note(const QString &text)
{
    std::printf("# %s\n", qPrintable(text));
    std::fflush(stdout);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // For 1, 2, 3, 10 and p = 0.5 the rank is 1.5, so the answer lies halfway between 2 and 3:
    // 2.5.
    const double rank = p * double(values.size() - 1);
    const auto low = std::size_t(std::floor(rank));
    // At p = 1 low is already the last index; the clamp keeps high inside the vector.
    const auto high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (rank - double(low));
}

double median(const std::vector<double> &values)
{
    return percentile(values, 0.5);
}

double worst(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void verdict(const QString &figure, double value, double target, const char *unit, bool atMost)
{
    const bool met = atMost ? value <= target : value >= target;
    note(QStringLiteral("%1 = %2 %3, target %4 %5 %3: %6")
             .arg(figure)
             .arg(value, 0, 'f', 2)
             .arg(QLatin1String(unit))
             .arg(atMost ? QStringLiteral("<=") : QStringLiteral(">="))
             .arg(target)
             .arg(met ? QStringLiteral("met") : QStringLiteral("NOT met")));
}

} // namespace bench
