#pragma once

// The lines a windowed benchmark prints: "RESULT name=value unit" for each figure, "# "
// before everything said about them, and the statistics they are taken with.

#include <QString>

#include <vector>

namespace bench {

void result(const QString &name, double value, const char *unit);
void note(const QString &text);

// The value at `p` (0 to 1) of `values`, between the two nearest ranks; 0 for none.
double percentile(std::vector<double> values, double p);
double median(const std::vector<double> &values);
// The largest value; 0 for none.
double worst(const std::vector<double> &values);

// A note of whether `value` meets its target: at most `target`, or with `atMost`
// false at least `target`.
void verdict(const QString &figure, double value, double target, const char *unit, bool atMost = true);

} // namespace bench
