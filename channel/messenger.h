#pragma once
// Binary messenger between the two ends of the process (the host and the app library).
// Messages and replies are byte arrays; delivery always happens on the main thread in a later
// turn of its event loop, in the order sent.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace harmora::channel {

// The one-shot reply to an incoming message. Copyable; answering twice or from another thread is
// safe: the first answer wins and is delivered on the main thread. An empty reply means "no
// handler / not implemented". Dropping every copy without answering means no reply at all.
class BinaryReply {
public:
    using Callback = std::function<void(const QByteArray&)>;
    BinaryReply() = default;
    explicit BinaryReply(Callback cb);
    void operator()(const QByteArray& reply) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class BinaryMessenger {
public:
    using Handler = std::function<void(const QByteArray& message, BinaryReply reply)>;
    virtual ~BinaryMessenger() = default;
    // Sends to the peer's handler of `channel`; `onReply` (optional) runs on the main thread.
    virtual void send(const QString& channel, const QByteArray& message,
                      std::function<void(const QByteArray&)> onReply = {}) = 0;
    // Installs (or, with an empty handler, removes) the handler for messages from the peer.
    virtual void setMessageHandler(const QString& channel, Handler handler) = 0;
};

// Two connected in-process ends. Must be created and used on the main (GUI) thread.
class MessengerPair {
public:
    MessengerPair();
    ~MessengerPair();
    BinaryMessenger& host();
    BinaryMessenger& app();

private:
    class End;
    std::unique_ptr<End> host_;
    std::unique_ptr<End> app_;
};

}  // namespace harmora::channel
