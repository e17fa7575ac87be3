#pragma once

// The records of the scan estimate: the result of counting a folder list, an
// intermediate count, and the token that stops a count.

#include <atomic>
#include <memory>
#include <optional>

struct ScanEstimate {
    int totalFiles = 0;      // every entry below the folders that is not a folder
    int supportedFiles = 0;  // the files a scan would handle
    int folderCount = 0;     // folders met below the given folders
    std::optional<double> estimatedSeconds; // none while no scan rate is stored
    bool cancelled = false;
};

struct ScanEstimateProgress {
    int totalFiles = 0;
    int supportedFiles = 0;
    int folderCount = 0;
};

// Held by whoever may stop a count; the count looks at it before every folder and entry.
struct ScanEstimateCancelToken {
    bool cancelled = false;
};
using ScanEstimateCancelTokenPtr = std::shared_ptr<ScanEstimateCancelToken>;
