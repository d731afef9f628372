/*
 * Lets plain gtest bodies wait for Qt's event loop and for coroutines, and sets up files and
 * environment for them. runTask() wraps a task so that its end sets a flag, then waits for that
 * flag through processEventsUntil(). TempXdgHome changes the environment of the whole process and
 * puts it back when it is destroyed.
 */
#include "app_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace harmora::test {

void ensureCoreApplication() {
    // Static because QCoreApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char arg0[] = "harmora_app_test";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Harmora"));
}

bool processEventsUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // turning the loop.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns at once when nothing is pending; the pause keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

namespace {
QCoro::Task<> runAndMark(QCoro::Task<> task, bool& done) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the task failed: " << e.what();
    }
    // Also reached after a caught exception, so a failed task ends the wait at once. runTask()
    // then returns true, and the failure shows in the test result.
    done = true;
}
}  // namespace

bool runTask(QCoro::Task<> task) {
    bool done = false;
    // Started at once; the handle may go, the coroutine runs on.
    [[maybe_unused]] auto wrapper = runAndMark(std::move(task), done);
    return processEventsUntil([&] { return done; });
}

QByteArray readFileBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT leaves only this function; the calling test runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

TempXdgHome::TempXdgHome()
    : oldData_(qgetenv("XDG_DATA_HOME")),
      oldConfig_(qgetenv("XDG_CONFIG_HOME")),
      hadData_(qEnvironmentVariableIsSet("XDG_DATA_HOME")),
      hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/config")));
}

TempXdgHome::~TempXdgHome() {
    if (hadData_) qputenv("XDG_DATA_HOME", oldData_);
    else qunsetenv("XDG_DATA_HOME");
    if (hadConfig_) qputenv("XDG_CONFIG_HOME", oldConfig_);
    else qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace harmora::test
