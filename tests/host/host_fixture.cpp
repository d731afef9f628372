/*
 * Runs one main window for the whole test process and talks to it as the app would, over a
 * messenger pair. startApp builds the application, the channel ends and the window once, and has
 * to come before the first test because SetUp uses the messengers. Each test then gets its own
 * app-side channel, while engine, window and settings live on between tests. Replies arrive
 * through the event loop, so the helpers run nested loops instead of blocking.
 */
#include "host_fixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

namespace harmora::test {

void HostFixture::startApp(const char* outputChoice) {
    // A second suite in the same process keeps the first one's window, and its outputChoice is
    // ignored.
    if (QGuiApplication::instance()) return;
    // QGuiApplication keeps references to argc and argv, so they must outlive this function.
    static int argc = 1;
    static char arg0[] = "host_test";
    static char* argv[] = {arg0, nullptr};
    new QGuiApplication(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Harmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Harmora"));
    host::MainWindow::setOutputChoice(outputChoice);
    messengers = new channel::MessengerPair;
    registry = new PluginRegistry;
    window = new host::MainWindow(messengers->host());
    window->awake(*registry);
}

void HostFixture::SetUp() {
    app = std::make_unique<channel::MethodChannel>(messengers->app(), QStringLiteral("org.harmora.player"));
    app->setMethodCallHandler([this](const channel::MethodCall& c, const channel::MethodResult& r) {
        if (c.method == QLatin1String("songEnded")) ++songEnded;
        r.success();
    });
}

void HostFixture::TearDown() {
    // Playback and pitch are put back for the next test, but the volume is not: a test that
    // changes it has to restore it.
    call(QStringLiteral("stop"));
    call(QStringLiteral("setPitch"), QVariantMap{{QStringLiteral("pitch"), 0.0}});
    spin(20);
    // The handler captures this fixture, so it is removed before the fixture goes away.
    app->setMethodCallHandler({});
}

channel::MethodReply HostFixture::call(const QString& method, const QVariant& args) {
    std::optional<channel::MethodReply> got;
    QEventLoop loop;
    app->invokeMethod(method, args, [&](const channel::MethodReply& r) {
        got = r;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // A reply may already have come inside invokeMethod; its quit() would then have had no effect,
    // and exec() would sit until the 10 s timer.
    if (!got) loop.exec();
    EXPECT_TRUE(got.has_value()) << "no reply to " << method.toStdString();
    return got.value_or(channel::MethodReply::error(QStringLiteral("NO_REPLY"), {}));
}

bool HostFixture::waitFor(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asks once more, so a condition met during the last 5 ms slice still counts.
    return pred();
}

void HostFixture::spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace harmora::test
