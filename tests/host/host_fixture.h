#pragma once
// A main window with its audio graph and the app's end of the player channel, for tests.
#include "channel/method_channel.h"
#include "main_window.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace harmora::test {

class HostFixture : public ::testing::Test {
protected:
    // Must run before anything touches the audio engine; `outputChoice` as HARMORA_AUDIO_OUTPUT.
    static void startApp(const char* outputChoice);

    void SetUp() override;
    void TearDown() override;

    channel::MethodReply call(const QString& method, const QVariant& args = {});
    QVariantMap pathArg(const QString& path) const { return {{QStringLiteral("path"), path}}; }
    // Runs the event loop until `pred` holds or `ms` pass; returns pred().
    bool waitFor(const std::function<bool()>& pred, int ms = 5000);
    void spin(int ms);

    static inline channel::MessengerPair* messengers = nullptr;
    static inline host::MainWindow* window = nullptr;
    static inline PluginRegistry* registry = nullptr;
    std::unique_ptr<channel::MethodChannel> app;
    int songEnded = 0;
    QTemporaryDir dir;
};

}  // namespace harmora::test
