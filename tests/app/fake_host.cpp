/*
 * Answers the app's calls by the first rule that applies: the script, then a reply set for the
 * method, then a built-in default, and "not implemented" for the rest. Tests set the public fields
 * before a call and read the recorded calls afterwards. Song events travel the other way over the
 * same channel.
 */
#include "fake_host.h"

namespace harmora::test {

FakeHost::FakeHost(channel::BinaryMessenger& hostEnd) : channel_(hostEnd, QStringLiteral("org.harmora.player")) {
    channel_.setMethodCallHandler([this](const channel::MethodCall& c, const channel::MethodResult& result) {
        Call call{c.method, c.arguments.toMap()};
        // Recorded before the script runs, so a script already finds its own call in the list.
        calls << call;
        if (script) return script(call, result);
        if (replies.contains(c.method)) return result.success(replies.value(c.method));
        if (c.method == QLatin1String("playWithLocalPath")) {
            if (holdStarts) return void(held << result);
            const QString path = call.args.value(QStringLiteral("path")).toString();
            // A bad path is a successful reply with the text "error", not an error reply.
            return result.success(badPaths.contains(path) ? QVariant(QStringLiteral("error")) : QVariant(true));
        }
        if (c.method == QLatin1String("pause")) return result.success(QStringLiteral("paused"));
        if (c.method == QLatin1String("resume")) return result.success(QStringLiteral("playing"));
        if (c.method == QLatin1String("stop")) return result.success(QStringLiteral("stopped"));
        if (c.method == QLatin1String("seek")) return result.success(QStringLiteral("PlayAt Done"));
        if (c.method == QLatin1String("setSource")) return result.success(true);
        if (c.method == QLatin1String("trackPosition")) return result.success(0.0);
        if (c.method == QLatin1String("setPitch"))
            return result.success(QString::number(call.args.value(QStringLiteral("pitch")).toDouble()));
        result.notImplemented();
    });
}

// The handler captures `this`, so it is taken off before the object goes.
FakeHost::~FakeHost() { channel_.setMethodCallHandler({}); }

void FakeHost::release() {
    // The list is emptied before the first answer, so a start held during the loop waits for the
    // next release().
    for (const channel::MethodResult& r : std::exchange(held, {})) r.success(true);
}

QStringList FakeHost::methods() const {
    QStringList out;
    for (const Call& c : calls) out << c.method;
    return out;
}

QStringList FakeHost::startedPaths() const {
    QStringList out;
    for (const Call& c : calls)
        if (c.method == QLatin1String("playWithLocalPath")) out << c.args.value(QStringLiteral("path")).toString();
    return out;
}

int FakeHost::count(const QString& method) const { return int(methods().count(method)); }

void FakeHost::endSong() { channel_.invokeMethod(QStringLiteral("songEnded")); }

}  // namespace harmora::test
