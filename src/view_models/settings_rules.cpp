/*
 * Turns state handed in by the caller into the texts and icon details to show, and reads the
 * minutes typed for the sleep timer. The functions do not call each other and share no state
 * beyond the constants in the header. estimateValues, timerMinutes and stepLook answer a fallback
 * for missing or unknown input instead of reporting an error.
 */
#include "view_models/settings_rules.h"

#include <QRegularExpression>

namespace settings_rules {

QString libraryStatusLine(bool building, int processed, int total, int songCount)
{
    if (building)
        return QStringLiteral("Building library %1/%2 files...").arg(processed).arg(total);
    return QStringLiteral("%1 songs").arg(songCount);
}

QString libraryOverlayLine(int processed, int total)
{
    return QStringLiteral("Added %1/%2 files").arg(processed).arg(total);
}

QString estimateProgressLine(const ScanEstimateProgress &progress)
{
    return QStringLiteral("Scanning... %1 files, %2 folders").arg(progress.totalFiles).arg(progress.folderCount);
}

EstimateValues estimateValues(const std::optional<ScanEstimate> &estimate,
                              const std::optional<ScanEstimateProgress> &progress, bool loading)
{
    // An estimate kept from earlier is passed over while loading, so the rows follow the count
    // under way. When loading has ended without an estimate, the last progress is still shown.
    if (!loading && estimate)
        return {QString::number(estimate->folderCount), QString::number(estimate->totalFiles),
                QString::number(estimate->supportedFiles)};
    if (progress)
        return {QString::number(progress->folderCount), QString::number(progress->totalFiles),
                QString::number(progress->supportedFiles)};
    return {kNoValue, kNoValue, kNoValue};
}

QString versionLine(const QString &version, const QString &buildNumber)
{
    QString line = QStringLiteral("v") + version;
    // "1.2" with build "7" gives "v1.2 (7)"; an empty build leaves the brackets out.
    if (!buildNumber.isEmpty())
        line += QStringLiteral(" (") + buildNumber + QLatin1Char(')');
    return line;
}

QString sitePage(const QString &path)
{
    // The path must bring its own leading slash, because kProductSite ends without one.
    return kProductSite + path;
}

int timerMinutes(const QString &text)
{
    // Three digits cap the result at 999, so toInt() cannot overflow. "007" gives 7, while "1000",
    // "-5" and "1.5" give 0.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    if (!digits.match(text).hasMatch())
        return 0;
    return text.toInt();
}

StepLook stepLook(const QString &status)
{
    if (status == QLatin1String("inProgress"))
        return {QStringLiteral("sync"), QStringLiteral("#FF90CAF9"), QStringLiteral("in progress")};
    if (status == QLatin1String("success"))
        return {QStringLiteral("check_circle"), QStringLiteral("#FF01FE7B"), QStringLiteral("done")};
    if (status == QLatin1String("failed"))
        return {QStringLiteral("error"), QStringLiteral("#FFEF5350"), QStringLiteral("failed")};
    if (status == QLatin1String("skipped"))
        return {QStringLiteral("skip_next"), QStringLiteral("#FFFFA726"), QStringLiteral("skipped")};
    // The comparisons are case-sensitive, so "Success" or an empty name ends here too.
    return {QStringLiteral("radio_button_unchecked"), QStringLiteral("#B3FFFFFF"), QStringLiteral("not started")};
}

} // namespace settings_rules
