#pragma once
// The player controls' screens under test: one window per program, a fake host that answers the
// player channel (the position on request, or held back), and the app's log.
#include "qml_screen_test.h"
#include "qml_test_helpers.h"
#include "models/song.h"
#include "providers/player_provider.h"
#include "services/app_logger.h"
#include "services/player_channel.h"

#include <QFile>
#include <QVariant>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace harmora::test {

class PlayerControls : public test::QmlScreenTest {
protected:
    static const char* const kProgram;  // the test program's name, set by each program
    // The fake host replaces the window's handler before the app starts, so it sees every call.
    static void SetUpTestSuite() {
        ASSERT_TRUE(startOnce(kProgram, QSize(800, 600), [] {
            answerPlayerCalls([](const channel::MethodCall& call, const channel::MethodResult& result) {
                if (call.method == QLatin1String("trackPosition")) {
                    if (holdPositionReplies) heldReplies.push_back(result);
                    else result.success(position);
                } else {
                    result.success();
                }
            });
        }));
    }

    void SetUp() override {
        app::PlayerProviderLinux* p = player();
        p->isPlayingValue = false;
        p->ignoreSongEndedValue = false;
        emit p->ignoreSongEndedChanged();
        p->notify();
        position = QVariant();
        holdPositionReplies = false;
        heldReplies.clear();
        QmlScreenTest::SetUp();
    }

    void TearDown() override {
        QmlScreenTest::TearDown();
        const QString log = appLog();
        EXPECT_FALSE(log.contains(QLatin1String("Uncaught"))) << log.toStdString();
    }

    // The app's log since the last call: a marker line is written and waited for, since writes are
    // not awaited.
    static QString appLog() {
        static int checkpoint = 0;
        const QString previous = QStringLiteral("test checkpoint %1\n").arg(checkpoint);
        const QString marker = QStringLiteral("test checkpoint %1\n").arg(++checkpoint);
        app::AppLogger::writeLine(marker.trimmed());
        QString text;
        const bool written = test::processEventsUntil([&] {
            QFile f(home->filePath(QStringLiteral("data/Harmora/logs/app.log")));
            text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            return text.contains(marker);
        });
        EXPECT_TRUE(written);
        const qsizetype from = text.indexOf(previous);
        return from < 0 ? text : text.mid(from + previous.size());
    }

    static app::PlayerProviderLinux* player() { return app::PlayerProvider::i(); }

    static QQuickItem* find(const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); }

    static std::vector<channel::MethodCall> callsOf(const char* method) {
        std::vector<channel::MethodCall> out;
        for (const channel::MethodCall& c : calls)
            if (c.method == QLatin1String(method)) out.push_back(c);
        return out;
    }

    static void setSong(std::optional<std::int64_t> durationMs) {
        auto song = std::make_shared<app::Song>();
        song->trackName = QStringLiteral("Song");
        song->path = QStringLiteral("/music/song.mp3");
        song->trackDuration = durationMs;
        player()->currentSong = song;
        player()->notify();
    }

    static inline QVariant position;  // the answer to "trackPosition"
    static inline bool holdPositionReplies = false;
    static inline std::vector<channel::MethodResult> heldReplies;
};

}  // namespace harmora::test
