/*
 * Runs two method channels of the same name over the two ends of one messenger pair and checks
 * calls, replies and their order in both directions. A test sets a handler on one end, calls from
 * the other and turns an event loop until the reply callback has run. Replies need that loop even
 * when the handler answers from a worker thread, because they are delivered on the application's
 * thread. Each test gets a new pair and new channels, so no handler is carried over.
 */
#include "channel/method_channel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace harmora::channel;

namespace {

class MethodChannelTest : public ::testing::Test {
protected:
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, hence the
    // statics. An application that already exists is reused.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char arg0[] = "channel_test";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    // Turns the asynchronous call into a blocking one by running a local event loop until the
    // callback quits it.
    MethodReply callAndWait(const MethodChannel& ch, const QString& method, const QVariant& args = {}) {
        std::optional<MethodReply> got;
        QEventLoop loop;
        ch.invokeMethod(method, args, [&](const MethodReply& r) {
            got = r;
            loop.quit();
        });
        // Without this limit a lost reply would leave exec() running for good. The loop is the
        // timer's context object, so the timer dies with it.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(got.has_value()) << "no reply to " << method.toStdString();
        // After a timeout the caller still gets a reply to inspect, an error with code TIMEOUT.
        return got.value_or(MethodReply::error(QStringLiteral("TIMEOUT"), {}));
    }

    // Declared before the channels because they are built from its ends; members are destroyed in
    // reverse, so the pair also outlives them.
    MessengerPair pair;
    MethodChannel host{pair.host(), QStringLiteral("org.harmora.player")};
    MethodChannel app{pair.app(), QStringLiteral("org.harmora.player")};
};

TEST_F(MethodChannelTest, RepliesOfEveryKindCrossTheChannel) {
    host.setMethodCallHandler([](const MethodCall& call, const MethodResult& result) {
        if (call.method == QLatin1String("echo")) result.success(call.arguments);
        else if (call.method == QLatin1String("fail"))
            result.error(QStringLiteral("UNAVAILABLE"), QStringLiteral("Failed"), QVariant());
        else result.notImplemented();
    });
    const QVariantMap args{{QStringLiteral("albumName"), QStringLiteral("Blue")}, {QStringLiteral("n"), 3}};
    const MethodReply echoed = callAndWait(app, QStringLiteral("echo"), args);
    ASSERT_TRUE(echoed.isSuccess());
    EXPECT_EQ(echoed.value.toMap().value(QStringLiteral("albumName")).toString(), QStringLiteral("Blue"));

    const MethodReply failed = callAndWait(app, QStringLiteral("fail"));
    ASSERT_TRUE(failed.isError());
    EXPECT_EQ(failed.code, QStringLiteral("UNAVAILABLE"));

    EXPECT_TRUE(callAndWait(app, QStringLiteral("nope")).isNotImplemented());
}

TEST_F(MethodChannelTest, NoHandlerMeansNotImplemented) {
    // No handler was set on the host end, and the caller must still get an answer instead of
    // waiting.
    EXPECT_TRUE(callAndWait(app, QStringLiteral("songEnded")).isNotImplemented());
}

TEST_F(MethodChannelTest, LateAnswersFromAnotherThreadArriveOnTheMainThreadOnce) {
    // Lives outside the handler so that the test can join it; destroying a joinable thread would
    // end the process.
    std::thread worker;
    host.setMethodCallHandler([&](const MethodCall&, const MethodResult& result) {
        // Captured by copy, since the handler's reference parameter may be gone when the thread
        // answers.
        worker = std::thread([result] {
            QThread::msleep(20);  // answered well after the handler has returned
            result.success(1.5);
            result.success(2.5);  // ignored: the first answer wins
        });
    });
    QThread* replyThread = nullptr;
    int replies = 0;
    QEventLoop loop;
    app.invokeMethod(QStringLiteral("audioDuration"), {}, [&](const MethodReply& r) {
        replyThread = QThread::currentThread();
        ++replies;
        EXPECT_DOUBLE_EQ(r.value.toDouble(), 1.5);
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    worker.join();
    // Both answers were given by now: a second delivery would already be queued.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(replyThread, QCoreApplication::instance()->thread());
}

TEST_F(MethodChannelTest, CallsArriveInOrderAndCanBeAwaitedBothWays) {
    QStringList seen;
    host.setMethodCallHandler([&](const MethodCall& call, const MethodResult& result) {
        seen << call.method;
        result.success(call.method);
    });
    // Answers without a value, which reaches the host end below as a success holding an invalid
    // QVariant.
    app.setMethodCallHandler([](const MethodCall&, const MethodResult& result) { result.success(); });
    // These three are sent without waiting. The awaited fourth call is made after them, so with
    // order kept its reply means that all four were seen.
    for (const char* m : {"pause", "resume", "stop"}) app.invokeMethod(QString::fromLatin1(m));
    const MethodReply last = callAndWait(app, QStringLiteral("trackPosition"));
    EXPECT_EQ(seen, (QStringList{"pause", "resume", "stop", "trackPosition"}));
    EXPECT_EQ(last.value.toString(), QStringLiteral("trackPosition"));
    const MethodReply fromHost = callAndWait(host, QStringLiteral("songEnded"));
    EXPECT_TRUE(fromHost.isSuccess());
    EXPECT_FALSE(fromHost.value.isValid());
}

}  // namespace
