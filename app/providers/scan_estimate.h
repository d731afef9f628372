#pragma once
// How many folders and files the chosen folders hold and how long a build of them will take:
// the counting walk behind the scan-estimate dialog, the learned scan rate and the summary of the
// last build. State lives in the preferences only.
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace harmora::app {

struct ScanEstimate {
    std::int64_t totalFiles = 0;      // entries that are not folders, links included
    std::int64_t supportedFiles = 0;  // what a build would read
    std::int64_t folders = 0;         // sub-folders; the chosen folders are not counted
    std::optional<double> estimatedSeconds;
    bool cancelled = false;
};

struct ScanEstimateProgress {
    std::int64_t filesSeen = 0;
    std::int64_t supportedFiles = 0;
    std::int64_t folders = 0;
};

// Set by the dialog, read by the walk at every entry.
struct ScanEstimateCancelToken {
    std::atomic<bool> cancelled{false};
};

// The extension rule of a build: one of the eleven supported extensions, compared upper-cased.
bool isSupportedAudioExtension(const QString& fileName);

class ScanEstimator {
public:
    ScanEstimator() = delete;

    // Walks `paths` without following links on a worker thread; the window stays responsive.
    // `onProgress` runs on the caller's thread every 50 entries that are not folders, and once at
    // the end; the walk waits for each report, so a cancel made inside one takes effect at the
    // next entry. Never fails: unreadable folders only shorten the counts.
    static QCoro::Task<ScanEstimate> estimateScanForFolders(
        QStringList paths, std::shared_ptr<ScanEstimateCancelToken> token,
        std::function<void(const ScanEstimateProgress&)> onProgress);

    // The last build's summary when it was made for the same folders.
    static std::optional<ScanEstimate> getCachedEstimateIfAvailable(const QStringList& paths);

    // 0.0 below 1 file; nothing until a rate has been learned.
    static std::optional<double> estimateSecondsForFiles(std::int64_t count);

    // At the end of a build: the rate moves 30 % of the way toward this build's milliseconds per
    // processed file (the first build stores its own).
    static void recordScanRate(std::optional<std::int64_t> startedAtMs, std::int64_t scannedFiles, std::int64_t nowMs);
    // A build that found nothing keeps the previous summary.
    static void storeLastScanSummary(std::int64_t foundFiles, std::int64_t foundFolders,
                                     const QStringList& folderPaths);

    // Trimmed, sorted, joined with "|": a plain text, not a digest.
    static QString hashFolderPaths(const QStringList& paths);
};

// The estimate line of the scan-estimate dialog: "Estimated build time: ..." for `seconds`, with
// " (initial estimate)" when `initial` (no scan rate learned yet).
QString formatEstimatedBuildTime(double seconds, bool initial);
// The line for the dialog's state: the finished estimate when there is one and the walk is over,
// else the latest report counted at the learned rate or 4 ms per file.
QString scanEstimateText(bool calculating, const std::optional<ScanEstimate>& estimate,
                         const std::optional<ScanEstimateProgress>& progress);

}  // namespace harmora::app
