#pragma once
// The host's end of the player channel, played by the test: records every call and answers as
// scripted (or holds answers back until released).
#include "channel/method_channel.h"

#include <QHash>
#include <QList>
#include <functional>

namespace harmora::test {

class FakeHost {
public:
    struct Call {
        QString method;
        QVariantMap args;
    };
    // Answers a call: a success value, or set `error` for an error reply.
    using Script = std::function<void(const Call&, const channel::MethodResult&)>;

    explicit FakeHost(channel::BinaryMessenger& hostEnd);
    ~FakeHost();

    QList<Call> calls;
    // Paths that playWithLocalPath answers with "error".
    QStringList badPaths;
    // While set, playWithLocalPath answers wait in `held` until release().
    bool holdStarts = false;
    QList<channel::MethodResult> held;
    QHash<QString, QVariant> replies;  // per method, overriding the defaults
    // When set, answers every call (after it is recorded) instead of the defaults above.
    Script script;

    void release();
    QStringList methods() const;
    QStringList startedPaths() const;  // playWithLocalPath paths, in order
    int count(const QString& method) const;
    // Sends songEnded to the app, as the engine does when a song has played out.
    void endSong();

private:
    channel::MethodChannel channel_;
};

}  // namespace harmora::test
