// The scan estimate: counting the folders a scan would walk, and the build time
// expected from the scan rate the last scans recorded.

#include "providers/library_provider.h"

#include "platform/folders/tree_walker.h"
#include "preferences/preferences.h"
#include "providers/scan_rules.h"
#include "utilities/async.h"

namespace {
constexpr int kEntriesPerProgress = 50;
}

// The folder list is taken by value because the coroutine outlives the call that started it. Both
// the token and the callback may be empty: the walk then cannot be cancelled, or reports nothing.
QCoro::Task<ScanEstimate> LibraryProvider::estimateScanForFolders(
    QStringList folders, ScanEstimateCancelTokenPtr cancelToken,
    std::function<void(const ScanEstimateProgress &)> onProgress)
{
    ScanEstimateProgress counts;
    int ticks = 0;
    auto report = [&] {
        if (onProgress)
            onProgress(counts);
    };
    for (const QString &folder : folders) {
        if (cancelToken && cancelToken->cancelled)
            break;
        TreeWalker walker(folder);
        while (const std::optional<TreeWalker::Entry> entry = walker.next()) {
            // Leaves only this folder's walk; the same test at the top of the outer loop then ends
            // the rest.
            if (cancelToken && cancelToken->cancelled)
                break;
            if (!entry->representable)
                continue; // the scan cannot take it either
            if (entry->kind == TreeWalker::Kind::folder) {
                ++counts.folderCount;
                continue;
            }
            ++counts.totalFiles;
            // The size is asked last, so only for files with a supported extension. An empty file
            // counts in the total but not as supported.
            if (entry->kind == TreeWalker::Kind::file && scan_rules::hasSupportedExtension(entry->name) &&
                TreeWalker::fileSize(entry->path) > 0)
                ++counts.supportedFiles;
            // Ticks run on across folders: 120 files report at 50 and 100, and the report after
            // the loop gives the full 120.
            if (++ticks % kEntriesPerProgress == 0) {
                report();
                // The dialog redraws and its buttons answer between batches.
                co_await halvera::delay(std::chrono::milliseconds(0));
            }
        }
    }
    report();
    ScanEstimate estimate;
    estimate.totalFiles = counts.totalFiles;
    estimate.supportedFiles = counts.supportedFiles;
    estimate.folderCount = counts.folderCount;
    estimate.estimatedSeconds = _estimateSecondsForFiles(counts.supportedFiles);
    // A cancelled estimate still carries the counts reached so far, so callers must look at this
    // flag before using them.
    estimate.cancelled = cancelToken && cancelToken->cancelled;
    co_return estimate;
}

std::optional<double> LibraryProvider::_estimateSecondsForFiles(int files) const
{
    // No files take no time whatever the rate, so this gives 0 rather than none, which means the
    // rate is unknown.
    if (files < 1)
        return 0.0;
    const std::optional<double> rate = Preferences::scanMsPerFile();
    if (!rate)
        return std::nullopt;
    // Milliseconds to seconds: 2000 files at 15 ms each give 30.
    return double(files) * *rate / 1000.0;
}

std::optional<ScanEstimate> LibraryProvider::getCachedEstimateIfAvailable(const QStringList &folders) const
{
    const std::optional<QString> stored = Preferences::lastScanFolderHash();
    if (!stored)
        return std::nullopt;
    const std::optional<int> files = Preferences::lastScanFileCount();
    const std::optional<int> folderTotal = Preferences::lastScanFolderCount();
    // The counts belong to the folders last scanned, so a different hash or a missing count makes
    // them unusable.
    if (*stored != _hashFolderPaths(folders) || !files || !folderTotal)
        return std::nullopt;
    ScanEstimate estimate;
    estimate.totalFiles = *files;
    // Only one file count is stored, so it fills both fields.
    estimate.supportedFiles = *files;
    estimate.folderCount = *folderTotal;
    estimate.estimatedSeconds = _estimateSecondsForFiles(*files);
    return estimate;
}

void LibraryProvider::setExpectedScanCounts(int folderCountValue, int fileCount)
{
    Q_UNUSED(folderCountValue); // accepted for the dialog's call, not kept
    expectedCount = fileCount;
    _notify();
}

QString LibraryProvider::estimateLine(const std::optional<ScanEstimate> &estimate,
                                      const std::optional<ScanEstimateProgress> &progress, bool loading)
{
    const std::optional<double> storedRate = Preferences::scanMsPerFile();
    // While loading, the running count is shown even if an earlier estimate exists.
    if (loading || !estimate) {
        if (!progress)
            return QStringLiteral("Estimated build time: calculating...");
        // The fallback rate gives a figure before any scan has recorded one; the second argument
        // below marks that case.
        const double rate = storedRate.value_or(scan_rules::kDefaultMsPerFile);
        return scan_rules::formatEstimate(progress->supportedFiles * rate / 1000.0, !storedRate);
    }
    // Tests for presence, not for a non-zero number, so an estimate of 0 seconds is shown as it
    // is.
    if (estimate->estimatedSeconds)
        return scan_rules::formatEstimate(*estimate->estimatedSeconds, false);
    return scan_rules::formatEstimate(estimate->supportedFiles * scan_rules::kDefaultMsPerFile / 1000.0, true);
}
