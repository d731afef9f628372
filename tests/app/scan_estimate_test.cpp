// The counting walk before a build, the learned scan rate and the summary of the last build.
#include "preferences/preferences.h"
#include "providers/scan_estimate.h"
#include "app_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace harmora::app;

namespace {

// Preferences are reached through static calls, so each test points them at a store in its own
// temporary folder. The tests count on this: several expect that no scan rate has been learned
// when they begin.
class ScanEstimateTest : public ::testing::Test {
protected:
    // QCoro::waitFor spins an event loop, which needs an application object before the first
    // SetUp().
    static void SetUpTestSuite() { harmora::test::ensureCoreApplication(); }
    void SetUp() override {
        // The path has to be set before load(), so that the load looks in this test's folder.
        Preferences::setStorePath(dir.filePath(QStringLiteral("config/preferences.json")));
        QCoro::waitFor(Preferences::load());
    }
    // The fixture's members are destroyed after TearDown(), so the temporary folder still exists
    // while the store is flushed.
    void TearDown() override { Preferences::flush(); }

    // Makes one-byte files 0.mp3, 1.mp3 and so on, plus empty ones under names of their own, so
    // the two kinds never overwrite each other. With 110 and 1 the folder holds 111 entries.
    QString folder(const QString& name, int files, int zeroByte = 0) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        for (int i = 0; i < files; ++i) harmora::test::writeFileBytes(path + QStringLiteral("/%1.mp3").arg(i), "x");
        for (int i = 0; i < zeroByte; ++i)
            harmora::test::writeFileBytes(path + QStringLiteral("/empty%1.mp3").arg(i), "");
        return path;
    }
    // Runs the walk to its end before returning, which is why the callback may capture the locals
    // by reference. A report is stored first and then passed to the extra callback.
    ScanEstimate estimate(const QStringList& paths, std::vector<ScanEstimateProgress>* reports = nullptr,
                          std::function<void(const ScanEstimateProgress&)> also = {}) {
        auto token = std::make_shared<ScanEstimateCancelToken>();
        // Shared with the fixture before the walk begins, so that a callback can cancel the walk
        // it is called from.
        cancel = token;
        return QCoro::waitFor(ScanEstimator::estimateScanForFolders(paths, token, [&](const ScanEstimateProgress& p) {
            if (reports) reports->push_back(p);
            if (also) also(p);
        }));
    }

    QTemporaryDir dir;
    std::shared_ptr<ScanEstimateCancelToken> cancel;
};

TEST_F(ScanEstimateTest, CountsWhatABuildWouldReadAndReportsEveryFiftyEntries) {
    const QString root = folder(QStringLiteral("music"), 110, 1);
    QDir().mkpath(root + QStringLiteral("/sub/deeper"));
    harmora::test::writeFileBytes(root + QStringLiteral("/sub/cover.jpg"), "jpg");
    // The upper-case extension still counts as supported; with the 110 one-byte files it makes the
    // 111 expected below.
    harmora::test::writeFileBytes(root + QStringLiteral("/sub/deeper/song.FLAC"), "f");
    harmora::test::writeFileBytes(root + QStringLiteral("/sub/old.aif"), "a");
    // a link to a folder is an entry, never followed: no loop, no folder
    QFile::link(root, root + QStringLiteral("/sub/loop"));
    QFile::link(root + QStringLiteral("/0.mp3"), root + QStringLiteral("/link.mp3"));
    std::vector<ScanEstimateProgress> reports;
    const ScanEstimate e = estimate({root}, &reports);
    EXPECT_EQ(e.totalFiles, 116);      // 110 + empty + jpg + flac + aif + two links
    EXPECT_EQ(e.supportedFiles, 111);  // not the empty one, the aif, the jpg or the links
    // Only sub and sub/deeper: the root itself is not counted.
    EXPECT_EQ(e.folders, 2);
    EXPECT_FALSE(e.cancelled);
    EXPECT_FALSE(e.estimatedSeconds.has_value());  // no rate learned yet
    ASSERT_EQ(reports.size(), 3u);                 // after 50 and 100 entries, and the end
    EXPECT_EQ(reports[0].filesSeen, 50);
    EXPECT_EQ(reports[1].filesSeen, 100);
    EXPECT_EQ(reports[2].filesSeen, 116);
    // a missing folder only shortens the counts
    EXPECT_EQ(estimate({dir.filePath(QStringLiteral("gone")), root}).totalFiles, 116);
}

TEST_F(ScanEstimateTest, CancellingInTheSecondFolderStopsBeforeTheThird) {
    const QStringList roots{folder(QStringLiteral("a"), 30), folder(QStringLiteral("b"), 80),
                            folder(QStringLiteral("c"), 40)};
    const ScanEstimate e = estimate(roots, nullptr, [&](const ScanEstimateProgress& p) {
        // The count runs on across folders, so the first report comes after the 30 files of a and
        // 20 of b. The total of 50 shows that the flag is seen before another entry is counted.
        if (p.filesSeen == 50) cancel->cancelled = true;
    });
    EXPECT_TRUE(e.cancelled);
    EXPECT_EQ(e.totalFiles, 50);  // all of a, part of b, nothing of c
}

TEST_F(ScanEstimateTest, TheRateIsLearnedAndTheLastSummaryAnswersForTheSameFolders) {
    // No files take no time, even before a rate is known.
    EXPECT_EQ(ScanEstimator::estimateSecondsForFiles(0), 0.0);
    // The arguments are start, file count and end, with times in milliseconds: (9000 - 1000) /
    // 1000 gives 8 ms per file. The first measurement is taken as it is.
    ScanEstimator::recordScanRate(1000, 1000, 9000);
    EXPECT_DOUBLE_EQ(*Preferences::scanMsPerFile(), 8.0);
    // This run took 5 ms per file. Later measurements are blended in, 70 percent old and 30
    // percent new: 5.6 + 1.5 = 7.1.
    ScanEstimator::recordScanRate(1000, 1000, 6000);
    EXPECT_DOUBLE_EQ(*Preferences::scanMsPerFile(), 0.7 * 8.0 + 0.3 * 5.0);
    ScanEstimator::recordScanRate(std::nullopt, 1000, 6000);  // no start: nothing learned
    ScanEstimator::recordScanRate(1000, 0, 6000);
    EXPECT_DOUBLE_EQ(*Preferences::scanMsPerFile(), 7.1);

    ScanEstimator::storeLastScanSummary(900, 12, {QStringLiteral("/a"), QStringLiteral("/b")});
    ScanEstimator::storeLastScanSummary(0, 0, {QStringLiteral("/c")});  // found nothing: kept
    // The order of the folders and the spaces around a path make no difference to the match.
    for (const QStringList& asked : {QStringList{"/b", "/a"}, QStringList{" /a ", "/b"}}) {
        const auto cached = ScanEstimator::getCachedEstimateIfAvailable(asked);
        ASSERT_TRUE(cached.has_value());
        EXPECT_EQ(cached->totalFiles, 900);
        // The summary holds a single file count, which comes back as both the total and the
        // supported number.
        EXPECT_EQ(cached->supportedFiles, 900);
        EXPECT_EQ(cached->folders, 12);
        // The time is worked out from the learned rate: 900 files at 7.1 ms are 6.39 seconds.
        EXPECT_DOUBLE_EQ(*cached->estimatedSeconds, 900 * 7.1 / 1000);
    }
    // Part of the stored folder set is not a match.
    EXPECT_FALSE(ScanEstimator::getCachedEstimateIfAvailable({QStringLiteral("/a")}).has_value());
}

// Only the part after the last dot decides, and it must match as a whole: x.y.mp3 passes, while
// a.mp3.txt and .mp3x do not. A bare mp3 without a dot has no extension.
TEST(SupportedExtensions, ElevenExtensionsCompareUpperCased) {
    for (const char* yes : {"a.ogg", "a.OGA", "a.ogx", "a.aac", "a.m4a", "a.Mp3", "a.wma", "a.wav", "a.aiff", "a.flac",
                            "a.opus", "x.y.mp3"})
        EXPECT_TRUE(isSupportedAudioExtension(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"a.aif", "a.mp4", "mp3", "a.mp3.txt", "a.", ".mp3x"})
        EXPECT_FALSE(isSupportedAudioExtension(QString::fromLatin1(no))) << no;
}

TEST_F(ScanEstimateTest, TheEstimateTextRoundsAndMarksTheInitialRate) {
    struct Case {
        double seconds;
        bool initial;
        const char* text;
    };
    // The seconds are rounded before the wording is chosen: 9.4 becomes 9 and stays under 10, and
    // 59.5 becomes 60 and moves to minutes. Minutes round as well, so 89 seconds give 1 and 90
    // give 2.
    const Case cases[] = {
        {9.4, false, "Estimated build time: under 10 seconds."},
        {9.5, false, "Estimated build time: about 10 seconds."},
        {45, false, "Estimated build time: about 45 seconds."},
        {59.4, false, "Estimated build time: about 59 seconds."},
        {59.5, false, "Estimated build time: about 1 minutes."},
        {89, false, "Estimated build time: about 1 minutes."},
        {90, false, "Estimated build time: about 2 minutes."},
        {0, true, "Estimated build time: under 10 seconds. (initial estimate)"},
        {45, true, "Estimated build time: about 45 seconds. (initial estimate)"},
        {3600, true, "Estimated build time: about 60 minutes. (initial estimate)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatEstimatedBuildTime(c.seconds, c.initial).toStdString(), c.text) << c.seconds << " s";
}

TEST_F(ScanEstimateTest, TheEstimateTextFollowsTheDialogsState) {
    // The estimate uses the 5000 supported files, not the 7000 seen: at 4 ms each that is 20
    // seconds, where 7000 would give 28.
    const ScanEstimateProgress progress{7000, 5000, 12};
    ScanEstimate unrated;
    unrated.supportedFiles = 5000;
    ScanEstimate rated = unrated;
    // An estimate with its own seconds is shown from them, rounded to 45 and without the initial
    // mark.
    rated.estimatedSeconds = 44.6;
    // a fresh install: no rate learned, 4 ms per file
    EXPECT_EQ(scanEstimateText(true, std::nullopt, std::nullopt),
              QStringLiteral("Estimated build time: calculating..."));
    EXPECT_EQ(scanEstimateText(true, std::nullopt, progress),
              QStringLiteral("Estimated build time: about 20 seconds. (initial estimate)"));
    EXPECT_EQ(scanEstimateText(false, unrated, std::nullopt),
              QStringLiteral("Estimated build time: about 20 seconds. (initial estimate)"));
    EXPECT_EQ(scanEstimateText(false, rated, std::nullopt), QStringLiteral("Estimated build time: about 45 seconds."));
    // while the walk runs, a finished estimate is not used yet
    EXPECT_EQ(scanEstimateText(true, rated, std::nullopt), QStringLiteral("Estimated build time: calculating..."));
    // a learned rate counts the report without the mark
    Preferences::setScanMsPerFile(18.0);
    // 5000 files at 18 ms are 90 seconds, which rounds up to 2 minutes.
    EXPECT_EQ(scanEstimateText(true, std::nullopt, progress), QStringLiteral("Estimated build time: about 2 minutes."));
}

}  // namespace
