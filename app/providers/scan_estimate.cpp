/*
 * Counts the files and folders under the chosen paths on a worker thread and turns the count into
 * a build time. The walk sends progress back to the application's thread and stops when the shared
 * token is set. Finished builds feed the estimate: recordScanRate() keeps a smoothed time per
 * file, and storeLastScanSummary() keeps counts that can stand in for a new walk of the same
 * folders. The text functions at the end word the result for the dialog.
 */
#include "providers/scan_estimate.h"

#include "preferences/preferences.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace harmora::app {
namespace {

constexpr std::array<const char*, 11> kExtensions = {".OGG", ".OGA", ".OGX",  ".AAC",  ".M4A", ".MP3",
                                                     ".WMA", ".WAV", ".AIFF", ".FLAC", ".OPUS"};

// Runs on the worker. Each root is walked separately, so choosing both /music and /music/rock
// counts the rock files twice. A cancel returns the counts reached so far.
ScanEstimate walk(const QStringList& paths, const std::shared_ptr<ScanEstimateCancelToken>& token,
                  const std::function<void(const ScanEstimateProgress&)>& report) {
    ScanEstimate e;
    std::int64_t reports = 0;
    for (const QString& root : paths) {
        if (token->cancelled) break;
        // Links are entries of their own: never followed, never counted as folders.
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (token->cancelled) break;
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isDir() && !info.isSymLink()) {
                ++e.folders;
                continue;
            }
            ++e.totalFiles;
            // Empty files and links add to totalFiles but not to supportedFiles, which is the
            // number the time is based on.
            if (!info.isSymLink() && info.isFile() && info.size() >= 1 && isSupportedAudioExtension(info.fileName()))
                ++e.supportedFiles;
            if (++reports % 50 == 0) report({e.totalFiles, e.supportedFiles, e.folders});
        }
    }
    return e;
}

}  // namespace

bool isSupportedAudioExtension(const QString& fileName) {
    // The last dot decides: song.mp3 passes, while song.mp3.part is judged by .part and fails.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QStringView ext = QStringView(fileName).sliced(dot);
    return std::any_of(kExtensions.begin(), kExtensions.end(),
                       [&](const char* e) { return ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0; });
}

QCoro::Task<ScanEstimate> ScanEstimator::estimateScanForFolders(
    QStringList paths, std::shared_ptr<ScanEstimateCancelToken> token,
    std::function<void(const ScanEstimateProgress&)> onProgress) {
    QObject* home = QCoreApplication::instance();
    // Each report runs on the caller's thread while the walk waits for it (but never past the
    // end of the program, whose event loop would not answer any more).
    auto handled = std::make_shared<std::atomic<std::int64_t>>(0);
    // Called on the worker, which sleeps until the counter moves. The counter is shared, so a
    // queued call that runs after the wait was given up still finds it alive. The application's
    // thread must not block on the walk, or neither side would get on.
    auto report = [home, onProgress, handled](const ScanEstimateProgress& p) {
        if (!onProgress) return;
        const std::int64_t before = handled->load();
        QMetaObject::invokeMethod(
            home,
            [onProgress, handled, p] {
                onProgress(p);
                ++*handled;
            },
            Qt::QueuedConnection);
        while (handled->load() == before && !QCoreApplication::closingDown()) QThread::msleep(1);
    };
    // A named future: g++ 12 destroys temporaries of a co_await expression twice.
    QFuture<ScanEstimate> walking = QtConcurrent::run([paths, token, report] { return walk(paths, token, report); });
    ScanEstimate e = co_await walking;
    // The walk reports at multiples of 50, so 120 entries give reports at 50 and 100, and this one
    // brings the full 120. It also runs after a cancel, with the partial counts.
    if (onProgress) onProgress({e.totalFiles, e.supportedFiles, e.folders});
    e.estimatedSeconds = estimateSecondsForFiles(e.supportedFiles);
    e.cancelled = token->cancelled;
    co_return e;
}

std::optional<ScanEstimate> ScanEstimator::getCachedEstimateIfAvailable(const QStringList& paths) {
    const auto hash = Preferences::lastScanFolderHash();
    const auto files = Preferences::lastScanFileCount();
    const auto folders = Preferences::lastScanFolderCount();
    // All three stored values are needed. The disk is not looked at, so files added since that
    // build do not show in the counts.
    if (!hash || *hash != hashFolderPaths(paths) || !files || !folders) return std::nullopt;
    ScanEstimate e;
    // One file count is stored, so it fills both fields. The time is worked out afresh from the
    // present rate.
    e.totalFiles = e.supportedFiles = *files;
    e.folders = *folders;
    e.estimatedSeconds = estimateSecondsForFiles(*files);
    return e;
}

std::optional<double> ScanEstimator::estimateSecondsForFiles(std::int64_t count) {
    if (count < 1) return 0.0;
    const auto rate = Preferences::scanMsPerFile();
    if (!rate) return std::nullopt;
    // The rate is in milliseconds per file: 1500 files at 6 ms give 9 seconds.
    return double(count) * *rate / 1000.0;
}

void ScanEstimator::recordScanRate(std::optional<std::int64_t> startedAtMs, std::int64_t scannedFiles,
                                   std::int64_t nowMs) {
    if (!startedAtMs || scannedFiles <= 0) return;
    const std::int64_t elapsed = nowMs - *startedAtMs;
    // A clock set back during the build gives a zero or negative span, which would spoil the
    // stored rate.
    if (elapsed <= 0) return;
    double rate = double(elapsed) / double(scannedFiles);
    // With 4 ms stored, a build of 1000 files in 5000 ms has a rate of 5 and stores 0.7 * 4 + 0.3
    // * 5 = 4.3.
    if (const auto stored = Preferences::scanMsPerFile()) rate = 0.7 * *stored + 0.3 * rate;
    Preferences::setScanMsPerFile(rate);
}

void ScanEstimator::storeLastScanSummary(std::int64_t foundFiles, std::int64_t foundFolders,
                                         const QStringList& folderPaths) {
    if (foundFiles <= 0 && foundFolders <= 0) return;
    Preferences::setLastScanFileCount(foundFiles);
    Preferences::setLastScanFolderCount(foundFolders);
    // The folder text goes with the counts: getCachedEstimateIfAvailable() compares it to tell
    // whose counts these are.
    Preferences::setLastScanFolderHash(hashFolderPaths(folderPaths));
}

// Sorting makes the order of choosing irrelevant: " /b" and "/a" give "/a|/b" either way round.
// Repeated folders stay in, so they do change the text.
QString ScanEstimator::hashFolderPaths(const QStringList& paths) {
    QStringList trimmed;
    for (const QString& p : paths) trimmed << p.trimmed();
    std::sort(trimmed.begin(), trimmed.end());
    return trimmed.join(QLatin1Char('|'));
}

QString formatEstimatedBuildTime(double seconds, bool initial) {
    // Rounding before the limits are tested keeps the wording consistent: 9.4 is "under 10
    // seconds", 9.5 is "about 10 seconds", and 59.5 already counts as minutes. 90 seconds become 2
    // minutes.
    const double s = std::round(seconds);  // halves away from zero
    const QString mark = initial ? QStringLiteral(" (initial estimate)") : QString();
    if (s < 10) return QStringLiteral("Estimated build time: under 10 seconds.") + mark;
    if (s > 59)
        return QStringLiteral("Estimated build time: about %1 minutes.").arg(std::int64_t(std::round(s / 60))) + mark;
    return QStringLiteral("Estimated build time: about %1 seconds.").arg(std::int64_t(s)) + mark;
}

QString scanEstimateText(bool calculating, const std::optional<ScanEstimate>& estimate,
                         const std::optional<ScanEstimateProgress>& progress) {
    const std::optional<double> rate = Preferences::scanMsPerFile();
    const auto fallbackSeconds = [&](std::int64_t files) { return double(files) * rate.value_or(4.0) / 1000.0; };
    // While a walk is running an older estimate is passed over in favour of the progress. With no
    // learned rate, 5000 supported files so far give 5000 * 4 / 1000 = 20 seconds, marked as
    // initial.
    if (calculating || !estimate) {
        if (!progress) return QStringLiteral("Estimated build time: calculating...");
        return formatEstimatedBuildTime(fallbackSeconds(progress->supportedFiles), !rate);
    }
    if (estimate->estimatedSeconds) return formatEstimatedBuildTime(*estimate->estimatedSeconds, false);
    return formatEstimatedBuildTime(fallbackSeconds(estimate->supportedFiles), true);
}

}  // namespace harmora::app
