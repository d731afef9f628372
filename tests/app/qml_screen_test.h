#pragma once
// The fixture of the tests that run the app's screens in the real host window: one window with the
// app in it per test program, in a temporary home; a test builds its QML under the app's root, and
// ends with no QML warning and nothing of what it built left.
#include "channel/method_channel.h"
#include "host_window.h"
#include "main_window.h"

#include <QByteArray>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

class QQuickItem;

namespace harmora::test {

class QmlScreenTest : public ::testing::Test {
protected:
    // The host window in a temporary home, then the app started in it at `size`; `beforeStart`
    // runs in between, for what the app must find at its start (stored settings, a handler in
    // place of the host's). Once per program: later calls only say whether the first one worked.
    static bool startOnce(const char* programName, QSize size, const std::function<void()>& beforeStart = {});

    // The host's end of the player channel, played by the test (before the app starts): every call
    // is kept in `calls`, then handed to `answer`, or answered with a plain success without one.
    using Answer = std::function<void(const channel::MethodCall&, const channel::MethodResult&)>;
    static void answerPlayerCalls(Answer answer = {});

    void SetUp() override;
    void TearDown() override;

    // A QML snippet as a child of the app's root, the way a screen would hold it; it goes at the
    // end of the test (or at deleteBuilt()).
    QQuickItem* build(const QByteArray& qml);
    void deleteBuilt();

    static QPoint centreOf(QQuickItem* item);
    static void click(QQuickItem* item);
    // A pointer drag in small steps, as a hand makes it.
    static void drag(QPoint from, QPoint to);
    static void typeText(const QString& text);

    // The app's theme, switched as the settings panel does; returns once the colours have
    // finished their change.
    static void setDarkMode(bool dark);
    // The window as it is, when HARMORA_SCREENSHOT_DIR names a folder.
    static void saveScreenshot(const char* name);
    // The same as <stem>-light.png and <stem>-dark.png; the app is left dark, as it starts.
    static void saveScreenshotsInBothThemes(const QString& stem);

    static inline host::MainWindow* window = nullptr;
    static inline QTemporaryDir* home = nullptr;
    static inline channel::MessengerPair* messengers = nullptr;  // kept for the whole program, as in harmora
    static inline PluginRegistry* registry = nullptr;
    static inline channel::MethodChannel* host = nullptr;
    static inline std::vector<channel::MethodCall> calls;
    static inline QStringList qmlWarnings;

    QQuickItem* created = nullptr;

private:
    class WindowCloser;
    static const ::testing::Environment* const windowCloser;
};

}  // namespace harmora::test
