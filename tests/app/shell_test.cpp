// The app as the host starts it: start-up sequence, routes, theme, dialogs and the window close.
#include "app_entry.h"
#include "app_test_support.h"
#include "harmora_application.h"
#include "host_window.h"
#include "main_window.h"
#include "preferences/preferences.h"
#include "providers/theme_provider.h"
#include "settings/routes.h"
#include "services/guard.h"
#include "services/my_show_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <qcoro/qcorotimer.h>
#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace harmora;

namespace {

// Looks through the whole tree below root by objectName, which is not the QML id. A null root
// gives null, so callers can pass rootObject() before the QML has loaded.
QQuickItem* findItem(QObject* root, const char* name) {
    return root ? root->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
}

// Reads the objectName of whatever routeScreen holds in its item property. While the root, the
// loader or its item is still absent the result is an empty string, so a polling predicate just
// stays false instead of crashing.
QString screenName(host::MainWindow* w) {
    auto* loader = findItem(w->rootObject(), "routeScreen");
    QObject* item = loader ? loader->property("item").value<QObject*>() : nullptr;
    return item ? item->objectName() : QString();
}

// A coroutine's parameters live in its frame (a capturing lambda's captures would not).
QCoro::Task<> showAndMark(QString message, bool& done) {
    // The frame holds only a reference to done, so the caller's bool has to live until the dialog
    // has closed.
    co_await app::myShowDialog(message);
    done = true;
}

// Starts the host window and the app once per test program, in a temporary home.
class Shell : public ::testing::Test {
protected:
    // The tests of this suite share one running app, so the route, the preferences and the theme
    // carry over from one test to the next and their order matters. The early return keeps a
    // repeated set-up from starting a second app in the same process.
    static void SetUpTestSuite() {
        if (window) return;
        const test::HostWindow h = test::startHostWindow("app_shell_test");
        home = h.home;
        messengers = h.messengers;
        registry = h.registry;
        window = h.window;
        ASSERT_TRUE(test::startApp(h));
    }

    // The fixture never deletes these four. The window object therefore still exists after the
    // closing test has closed it, and that test can query it.
    static inline QTemporaryDir* home = nullptr;
    static inline channel::MessengerPair* messengers = nullptr;
    static inline PluginRegistry* registry = nullptr;
    static inline host::MainWindow* window = nullptr;
};

// Has to run before any other navigation: the first check reads the location that start-up itself
// chose in a home without stored preferences.
TEST_F(Shell, FirstRunOpensOnboardingAndTheLibraryOnceItIsDone) {
    EXPECT_EQ(app::Routes::router()->location(), QStringLiteral("/onboarding"));
    ASSERT_TRUE(test::processEventsUntil([] { return screenName(window) == QLatin1String("OnboardingFlowScreen"); }));

    // Each case stores the flag and then asks for "/". With false the router ends at /onboarding,
    // with true it stays at "/". Going back to false at the end shows that the flag is consulted
    // on each navigation, not remembered from the first.
    struct Case {
        std::optional<bool> stored;
        const char* expected;
    } cases[] = {{false, "/onboarding"}, {true, "/"}, {false, "/onboarding"}};
    for (const Case& c : cases) {
        app::Preferences::setOnboardingCompleted(*c.stored);
        // The location is checked straight after go() without running events, so the redirect has
        // to be settled inside the call. The screen itself may follow later, which is why
        // screenName is polled.
        app::Routes::router()->go(QStringLiteral("/"));
        EXPECT_EQ(app::Routes::router()->location(), QString::fromLatin1(c.expected));
    }
    // The loop leaves the flag at false, so it is set again before the library screen can be
    // reached.
    app::Preferences::setOnboardingCompleted(true);
    app::Routes::router()->go(QStringLiteral("/"));
    EXPECT_TRUE(test::processEventsUntil([] { return screenName(window) == QLatin1String("LibraryScreen"); }));
}

TEST_F(Shell, WindowTitleFontAndCount) {
    EXPECT_TRUE(test::processEventsUntil([] { return window->title() == QLatin1String("Harmora"); }));
    // QFontInfo reports the font that was really matched, not the one asked for, so this fails
    // when Changa could not be loaded and a fallback took its place.
    EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), QStringLiteral("Changa"));
    // The suite starts the app once in an empty home, so the stored count is exactly 1. A second
    // start in the same home would break this check.
    EXPECT_EQ(app::Preferences::appOpenCount(), 1);
    // No earlier test sets a frequency, so index 5 and 440 are the values a first start leaves
    // behind.
    EXPECT_EQ(app::Preferences::frequencyIndex(), 5);
    EXPECT_EQ(app::Preferences::lastAppFrequency(), std::optional<std::int64_t>(440));
}

TEST_F(Shell, OneMessageDialogCompletesWhenClosed) {
    bool done = false;
    // launch() does not wait for the dialog. The coroutine stays suspended while the test runs
    // events and acts as the user.
    app::launch(showAndMark(QStringLiteral("No next track found."), done));
    QQuickItem* text = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] {
        // The item is looked up again on every poll because the dialog may be created only after
        // the first one. The null check comes first so that isVisible() is not called too early.
        text = window->contentItem()->findChild<QQuickItem*>(QStringLiteral("messageText"));
        return text && text->isVisible();
    }));
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("No next track found."));
    auto* close = window->contentItem()->findChild<QQuickItem*>(QStringLiteral("closeButton"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->property("text").toString(), QStringLiteral("Close"));
    // Still false while the dialog is open, which proves that the await ends with the closing and
    // not with the showing.
    EXPECT_FALSE(done);
    // Emits the button's signal by name, so its QML handlers run without a mouse event or screen
    // coordinates.
    QMetaObject::invokeMethod(close, "clicked");
    EXPECT_TRUE(test::processEventsUntil([&] { return done; }));
}

TEST_F(Shell, ThemeFollowsTheProviderAndTheChoiceIsStored) {
    QObject* root = window->rootObject();
    auto background = [&] { return root->property("backgroundColor").value<QColor>(); };
    EXPECT_EQ(background(), QColor(Qt::black));  // a fresh install is dark
    // Fetches the instance that belongs to the window's own engine, the one its QML sees. A
    // provider constructed here would be a different object and would leave the window's colour
    // alone.
    auto* provider =
        window->engine()->singletonInstance<app::ThemeProvider*>(qmlTypeId("Harmora.App", 1, 0, "ThemeProvider"));
    ASSERT_TRUE(provider);
    provider->setDarkMode(false);
    EXPECT_TRUE(test::processEventsUntil([&] { return background() == QColor(Qt::white); }));
    EXPECT_FALSE(app::Preferences::isDarkMode());
    // Screenshots are optional: with the variable unset the array is empty and nothing is grabbed.
    // Saving does not create the folder, so it has to exist already.
    const QByteArray shots = qgetenv("HARMORA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) window->grabWindow().save(QString::fromLocal8Bit(shots) + QStringLiteral("/light.png"));
    // Switching back checks the other direction and also returns the shared app to its dark start
    // state.
    provider->setDarkMode(true);
    EXPECT_TRUE(test::processEventsUntil([&] { return background() == QColor(Qt::black); }));
    if (!shots.isEmpty()) window->grabWindow().save(QString::fromLocal8Bit(shots) + QStringLiteral("/dark.png"));
    provider->setListView(true);
    EXPECT_TRUE(provider->isListView());
}

QCoro::Task<> failLater() {
    // The sleep makes the throw happen after launch() has returned. The exception then surfaces
    // from the event loop, where no caller of the test is on the stack to catch it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw std::runtime_error("boom");
}

// Lets an exception escape from event delivery. Only a User event triggers it, so the events Qt
// sends on its own are handled as usual.
class Throwing : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("handler failed");
        return QObject::event(e);
    }
};

// Sends errors down three separate routes, a launched coroutine, a QML handler and a C++ event
// handler, and expects a differently worded log entry for each.
TEST_F(Shell, ErrorsNothingHandledReachTheLog) {
    const QString log = home->filePath(QStringLiteral("data/Harmora/logs/app.log"));
    // Reads the file anew on each call, because an entry may be written only after some events
    // have run.
    auto logText = [&] { return QString::fromUtf8(test::readFileBytes(log)); };
    app::launch(failLater());
    // The trailing "\n#0" demands that a stack trace starts on the line right after the message.
    EXPECT_TRUE(test::processEventsUntil(
        [&] { return logText().contains(QStringLiteral("Uncaught zone error | error: boom\n#0")); }));

    // The QML parses, so create() can build the item. The unknown function fails only when
    // onCompleted runs, and the engine reports that under the URL given to setData, which the log
    // entry must contain.
    QQmlComponent broken(window->engine());
    broken.setData("import QtQuick\nItem { Component.onCompleted: noSuchFunction() }",
                   QUrl(QStringLiteral("qrc:/broken.qml")));
    std::unique_ptr<QObject> item(broken.create());
    EXPECT_TRUE(test::processEventsUntil([&] {
        return logText().contains(QStringLiteral("Error reported by the UI framework | error: qrc:/broken.qml"));
    }));

    Throwing target;
    // Posting makes the event loop deliver the event later, not this call. Qt takes ownership of
    // the event, while target has to stay alive until it is delivered.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    EXPECT_TRUE(test::processEventsUntil([&] {
        return logText().contains(QStringLiteral("Unhandled error in the event loop | error: handler failed"));
    }));
    EXPECT_TRUE(window->isVisible());  // and the app runs on
}

// Last: it closes the window.
TEST_F(Shell, AnErrorAnswerToStopStillClosesTheWindow) {
    // The test takes the host's end of the channel, so the app's calls on that name arrive at the
    // handler below. Each of them is recorded and answered with an error, stop included.
    channel::MethodChannel host(messengers->host(), QStringLiteral("org.harmora.player"));
    QStringList calls;
    host.setMethodCallHandler([&](const channel::MethodCall& call, const channel::MethodResult& result) {
        calls << call.method;
        result.error(QStringLiteral("UNAVAILABLE"), QStringLiteral("no engine"));
    });
    window->close();  // the close button: intercepted, then the orderly close
    // handle() turns null when the platform window is destroyed. A window that was merely hidden
    // would keep its handle and fail here.
    EXPECT_TRUE(test::processEventsUntil([&] { return window->handle() == nullptr; }));
    EXPECT_TRUE(calls.contains(QStringLiteral("stop")));
    EXPECT_FALSE(window->isVisible());
}

// Two starts in a row, each its own process, count 1 then 2.
TEST(ShellStarts, OpenCountGrowsByOneEachStart) {
    // The variable marks a child process, which must not start children of its own.
    if (qEnvironmentVariableIsSet("HARMORA_SHELL_CHILD")) GTEST_SKIP();
    QTemporaryDir home;
    const QString prefs = home.filePath(QStringLiteral("config/Harmora/preferences.json"));
    for (int start = 1; start <= 2; ++start) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both passes hand over the same home, so the second child finds the count the first one
        // stored: 1 becomes 2.
        env.insert(QStringLiteral("HARMORA_SHELL_CHILD"), home.path());
        child.setProcessEnvironment(env);
        // The link leads to the running test program itself. The filter then limits the child to
        // the single ShellChild test.
        child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                    {QStringLiteral("--gtest_filter=ShellChild.*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        QFile f(prefs);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A missing key or unreadable JSON yields 0, which matches neither pass, so a lost count
        // cannot go unnoticed.
        EXPECT_EQ(QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("appOpenCount")).toInt(), start);
    }
}

// Start-up waits for the artwork service, which sets a damaged index aside instead of failing.
TEST(ShellStarts, ADamagedArtworkIndexDoesNotStopTheStart) {
    if (qEnvironmentVariableIsSet("HARMORA_SHELL_CHILD")) GTEST_SKIP();
    QTemporaryDir home;
    const QString cache = home.filePath(QStringLiteral("data/Harmora/artwork_cache"));
    ASSERT_TRUE(QDir().mkpath(cache));
    // The JSON breaks off after the key, so it cannot be parsed even though the file exists and
    // can be read.
    test::writeFileBytes(cache + QStringLiteral("/artworks.json"), "{\"Night-Lake\":");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HARMORA_SHELL_CHILD"), home.path());
    child.setProcessEnvironment(env);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=ShellChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // Reading drains the process buffer, so the text is kept for both the failure messages and the
    // search below.
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Artwork index ") + cache + QStringLiteral("/artworks.json is unreadable")))
        << out.toStdString();
    // Exactly one renamed copy: the damaged index is kept under a new name, not deleted, and set
    // aside only once.
    EXPECT_EQ(QDir(cache).entryList({QStringLiteral("artworks.json.damaged-*")}).size(), 1);
    // The folder did not exist before the start, so finding it shows that set-up went on past the
    // damaged index.
    EXPECT_TRUE(QFileInfo(cache + QStringLiteral("/embedded")).isDir());
}

TEST(ShellChild, OneStart) {
    // In an ordinary run the variable is unset and the test skips itself. It does its work only as
    // the child of one of the two tests above.
    const QByteArray home = qgetenv("HARMORA_SHELL_CHILD");
    if (home.isEmpty()) GTEST_SKIP() << "run by OpenCountGrowsByOneEachStart";
    // Set before the application object and the app exist, so that their paths resolve inside the
    // parent's temporary home. The data and config subfolders are the ones the parents look in.
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CONFIG_HOME", home + "/config");
    // QGuiApplication keeps a reference to argc and the argv pointer, so both have to outlive it.
    // Static storage guarantees that.
    static int argc = 1;
    static char arg0[] = "child";
    static char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    // as in the program: the channel outlives the process-wide holders
    auto& messengers = *new channel::MessengerPair;
    auto& registry = *new PluginRegistry;
    host::MainWindow w(messengers.host());
    w.awake(registry);
    app::main({&w, &messengers.app(), &registry});
    ASSERT_TRUE(test::processEventsUntil([&] { return w.rootObject() != nullptr; }));
    // The parent reads preferences.json as soon as this process has ended, so the new count has to
    // be on disk by then.
    app::Preferences::flush();
}

}  // namespace
