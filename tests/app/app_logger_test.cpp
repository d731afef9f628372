/*
 * Checks the exact text AppLogger produces, first from formatLine() alone and then in the log file
 * after init() and writeLine(). The logger's state is static and outlives a test, so the fixture
 * closes it before and after each one. A fixed clock, a fixed time zone and temporary XDG folders
 * make the file's bytes predictable.
 */
#include "services/app_logger.h"
#include "app_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

using namespace harmora::app;
using namespace std::chrono;
using harmora::test::readFileBytes;

namespace {

system_clock::time_point utc(year_month_day day, hours h, minutes m, seconds s, microseconds us) {
    return sys_days(day) + h + m + s + us;
}

// Runs the body with the process time zone set to `tz`.
class ScopedTimeZone {
public:
    // had_ keeps an unset TZ apart from an empty one, since qgetenv() gives an empty value for
    // both.
    explicit ScopedTimeZone(const char* tz) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        qputenv("TZ", tz);
        // Makes the C library read the changed TZ.
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_) qputenv("TZ", old_);
        else qunsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    QByteArray old_;
};

// The fraction has three digits for whole milliseconds and six otherwise: 123000 µs gives .123, 1
// µs gives .000001. In TZ the sign is reversed, so XST-2 lies two hours ahead of UTC.
TEST(AppLoggerFormatTest, LinesFollowTheLogFormat) {
    const auto day = 2024y / March / 5d;
    struct Case {
        const char* tz;
        system_clock::time_point time;
        std::optional<QString> error, stack;
        const char* expected;
    } cases[] = {
        {"UTC0", utc(day, 7h, 8min, 9s, 123000us), {}, {}, "2024-03-05T07:08:09.123 Boom\n"},
        {"UTC0", utc(day, 7h, 8min, 9s, 0us), {}, {}, "2024-03-05T07:08:09.000 Boom\n"},
        {"UTC0", utc(day, 7h, 8min, 9s, 123456us), {}, {}, "2024-03-05T07:08:09.123456 Boom\n"},
        {"UTC0", utc(day, 7h, 8min, 9s, 1us), {}, {}, "2024-03-05T07:08:09.000001 Boom\n"},
        // Local time, not UTC: two hours east moves past midnight into the next day.
        {"XST-2", utc(day, 23h, 30min, 0s, 5000us), {}, {}, "2024-03-06T01:30:00.005 Boom\n"},
        {"UTC0",
         utc(day, 7h, 8min, 9s, 123000us),
         QStringLiteral("Bad state: no element"),
         {},
         "2024-03-05T07:08:09.123 Boom | error: Bad state: no element\n"},
        {"UTC0", utc(day, 7h, 8min, 9s, 123000us), QStringLiteral("E"), QStringLiteral("#0 main\n#1 run"),
         "2024-03-05T07:08:09.123 Boom | error: E\n#0 main\n#1 run\n"},
        {"UTC0",
         utc(day, 7h, 8min, 9s, 123000us),
         {},
         QStringLiteral("#0 main"),
         "2024-03-05T07:08:09.123 Boom\n#0 main\n"},
    };
    for (const Case& c : cases) {
        // Ends with each pass, so no case inherits the zone of the one before.
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(AppLogger::formatLine(c.time, QStringLiteral("Boom"), c.error, c.stack).toStdString(), c.expected);
    }
}

class AppLoggerTest : public ::testing::Test {
protected:
    // QCoro::waitFor() runs an event loop, which needs an application object.
    static void SetUpTestSuite() { harmora::test::ensureCoreApplication(); }
    void SetUp() override {
        AppLogger::closeForTesting();
        // The 6000 µs appear as .006 in the expected lines.
        AppLogger::setClock([] { return utc(2025y / January / 2d, 3h, 4min, 5s, 6000us); });
    }
    void TearDown() override {
        AppLogger::closeForTesting();
        AppLogger::setClock(nullptr);
    }
    QString logPath() const { return home.path() + QStringLiteral("/data/Harmora/logs/app.log"); }

    // Members are destroyed after TearDown(), so the logger is closed before its folder is
    // removed.
    ScopedTimeZone zone{"UTC0"};
    harmora::test::TempXdgHome home;
};

TEST_F(AppLoggerTest, InitOpensOnceAndLinesAppendAcrossRuns) {
    QCoro::waitFor(AppLogger::init());
    // The second call must add no line: firstRun holds "Logger initialized" once.
    QCoro::waitFor(AppLogger::init());
    AppLogger::writeLine(QStringLiteral("Uncaught zone error"), QStringLiteral("E"), QStringLiteral("#0 f"));
    const QByteArray firstRun =
        "2025-01-02T03:04:05.006 Logger initialized\n"
        "2025-01-02T03:04:05.006 Uncaught zone error | error: E\n#0 f\n";
    // Read while the logger is still open, so each line must have reached the file by the time
    // writeLine() returns.
    EXPECT_EQ(readFileBytes(logPath()), firstRun);

    AppLogger::closeForTesting();  // a new run of the app
    QCoro::waitFor(AppLogger::init());
    EXPECT_EQ(readFileBytes(logPath()), firstRun + "2025-01-02T03:04:05.006 Logger initialized\n");
}

TEST_F(AppLoggerTest, LinesBeforeInitAreDropped) {
    AppLogger::writeLine(QStringLiteral("too early"));
    // The early line must not be kept back and written now either.
    QCoro::waitFor(AppLogger::init());
    EXPECT_EQ(readFileBytes(logPath()), QByteArray("2025-01-02T03:04:05.006 Logger initialized\n"));
}

TEST_F(AppLoggerTest, UncreatableLogsFolderIsReportedAndTheAppRunsOn) {
    const QString logs = home.path() + QStringLiteral("/data/Harmora/logs");
    // Only the parent is created. A plain file then takes the place of the logs folder, so that
    // folder cannot be made.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(logs).path()));
    harmora::test::writeFileBytes(logs, "not a folder");

    testing::internal::CaptureStdout();
    QCoro::waitFor(AppLogger::init());
    AppLogger::writeLine(QStringLiteral("lost"));
    const std::string console = testing::internal::GetCapturedStdout();
    // rfind() from position 0 matches only at the very start of the output.
    EXPECT_EQ(console.rfind("Failed to initialize logger: ", 0), 0u) << console;
    EXPECT_NE(console.find(logs.toStdString()), std::string::npos) << console;
    // The file in the way must be neither replaced nor appended to.
    EXPECT_EQ(readFileBytes(logs), QByteArray("not a folder"));
}

}  // namespace
