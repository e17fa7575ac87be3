#pragma once

// The rules of the settings drawer, the library dialog, the scan estimate dialog,
// the sleep timer dialog and the onboarding steps, as plain functions: the texts
// they show for the state they are given. No event loop, no window.

#include "providers/scan_estimate.h"

#include <QString>

#include <optional>

namespace settings_rules {

inline const QString kDefaultEstimateTitle = QStringLiteral("Scan Summary");
inline const QString kNoValue = QStringLiteral("...");
// The product web site; the drawer's links are paths below it.
inline const QString kProductSite = QStringLiteral("https://halvera.app");

// ---- Library dialog ----
// "Building library P/T files..." while a scan runs, else "N songs".
QString libraryStatusLine(bool building, int processed, int total, int songCount);
// The progress layer's line: "Added P/T files".
QString libraryOverlayLine(int processed, int total);

// ---- Scan estimate dialog ----
// "Scanning... N files, M folders" for a count under way.
QString estimateProgressLine(const ScanEstimateProgress &progress);

struct EstimateValues {
    QString folders;
    QString files;
    QString musicFiles;
};
// The three rows: the estimate's values when the dialog is not loading and has one,
// else the latest progress, else "...".
EstimateValues estimateValues(const std::optional<ScanEstimate> &estimate,
                              const std::optional<ScanEstimateProgress> &progress, bool loading);

// ---- Drawer ----
// "v" + version, then " (" + build + ")" when there is a build number.
QString versionLine(const QString &version, const QString &buildNumber);
// A page of the product web site.
QString sitePage(const QString &path);

// ---- Sleep timer dialog ----
// The minutes typed: the number, or 0 for an empty field or anything that is not
// one to three digits.
int timerMinutes(const QString &text);

// ---- Onboarding ----
struct StepLook {
    QString icon;   // a Material Symbols name
    QString color;  // "#AARRGGBB"
    QString word;   // what a screen reader says of the status
};
// The status icon of an onboarding step and its colour, by the status's name.
StepLook stepLook(const QString &status);

} // namespace settings_rules
