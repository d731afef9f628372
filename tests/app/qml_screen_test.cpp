/*
 * Runs the app once per test program in a shared host window and gives the tests pointer,
 * keyboard, theme and screenshot steps against it. The window and the player channel are static
 * and outlive a single test, while the QML item a test builds belongs to that test. startOnce()
 * comes first, since building, input and theme changes all go through its window. Warnings
 * gathered from the engine are cleared before a test and judged after its item is deleted.
 */
#include "qml_screen_test.h"

#include "app_test_support.h"
#include "providers/theme_provider.h"
#include "qml_test_helpers.h"

#include <QColor>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

namespace harmora::test {

// The window goes before the program ends, so that no render thread outlives the application.
class QmlScreenTest::WindowCloser : public ::testing::Environment {
public:
    // Runs after the last test but before RUN_ALL_TESTS returns; with no window started, the
    // delete does nothing.
    void TearDown() override {
        delete window;
        window = nullptr;
    }
};

// Registered during static initialisation, before the tests run; GoogleTest owns the environment
// and deletes it.
const ::testing::Environment* const QmlScreenTest::windowCloser = ::testing::AddGlobalTestEnvironment(new WindowCloser);

bool QmlScreenTest::startOnce(const char* programName, QSize size, const std::function<void()>& beforeStart) {
    static bool started = false;
    if (window) return started;
    const HostWindow h = startHostWindow(programName);
    home = h.home;
    messengers = h.messengers;
    registry = h.registry;
    window = h.window;
    // The messengers are already set here, so answerPlayerCalls() can be called from beforeStart
    // and catch the app's first calls.
    if (beforeStart) beforeStart();
    started = startApp(h, size);
    if (started) collectQmlWarnings(window->engine(), qmlWarnings);
    return started;
}

void QmlScreenTest::answerPlayerCalls(Answer answer) {
    host = new channel::MethodChannel(messengers->host(), QStringLiteral("org.harmora.player"));
    // A given answer must complete the result itself. The recorded calls carry over between tests,
    // as SetUp() clears only the warnings.
    host->setMethodCallHandler([answer](const channel::MethodCall& call, const channel::MethodResult& result) {
        calls.push_back(call);
        if (answer) answer(call, result);
        else result.success();
    });
}

void QmlScreenTest::SetUp() { qmlWarnings.clear(); }

void QmlScreenTest::TearDown() {
    // Deleted before the check, so that warnings raised during destruction count too.
    deleteBuilt();
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

QQuickItem* QmlScreenTest::build(const QByteArray& qml) {
    QQuickItem* item = buildUnderRoot(window, *home, qml);
    if (item) created = item;
    return item;
}

void QmlScreenTest::deleteBuilt() {
    delete created;
    created = nullptr;
}

QPoint QmlScreenTest::centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void QmlScreenTest::click(QQuickItem* item) {
    ASSERT_TRUE(item);
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(item));
}

void QmlScreenTest::drag(QPoint from, QPoint to) {
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    const int steps = 12;
    for (int k = 1; k <= steps; ++k) {
        // Multiplying before dividing keeps rounding from adding up: over 30 pixels step 1 lands
        // at 3, step 2 at 5 and step 12 exactly at 30.
        QTest::mouseMove(window, from + (to - from) * k / steps);
        QTest::qWait(10);  // the pace of a hand: flicks and swipes read the speed
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
}

void QmlScreenTest::typeText(const QString& text) {
    for (QChar ch : text) QTest::keyClick(window, ch.toLatin1());
}

void QmlScreenTest::setDarkMode(bool dark) {
    auto* provider =
        window->engine()->singletonInstance<app::ThemeProvider*>(qmlTypeId("Harmora.App", 1, 0, "ThemeProvider"));
    ASSERT_TRUE(provider);
    provider->setDarkMode(dark);
    // The root animates its colours towards the theme's.
    QObject* root = window->rootObject();
    const auto arrived = [&](const char* property, const QColor& target) {
        // Compared as 8-bit channels, because QColor's own equality also looks at the colour spec
        // and finer values.
        return root->property(property).value<QColor>().rgba() == target.rgba();
    };
    EXPECT_TRUE(processEventsUntil([&] {
        return arrived("backgroundColor", provider->theme().background) &&
               arrived("foregroundColor", provider->theme().foreground);
    }));
}

void QmlScreenTest::saveScreenshot(const char* name) { saveWindowShot(window, name); }

void QmlScreenTest::saveScreenshotsInBothThemes(const QString& stem) {
    const QString dir = qEnvironmentVariable("HARMORA_SCREENSHOT_DIR");
    // Without a folder the theme is not switched at all.
    if (dir.isEmpty()) return;
    for (const bool dark : {false, true}) {
        setDarkMode(dark);
        window->grabWindow().save(
            QStringLiteral("%1/%2-%3.png").arg(dir, stem, dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
}

}  // namespace harmora::test
