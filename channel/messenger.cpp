/*
 * Carries byte messages between two linked ends by posting tasks to the application object. A send
 * becomes one task that finds the peer's handler, and the answer travels back as a second task, so
 * neither runs inside the call that caused it.
 */
#include "messenger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <atomic>

namespace harmora::channel {
namespace {

// Runs `fn` on the main thread in a later turn, unless the app object is gone.
void postToMain(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Queued even when the caller is already on the main thread; one receiver for all tasks keeps
    // them in posting order.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

struct BinaryReply::State {
    std::atomic_bool answered{false};
    Callback cb;
};

BinaryReply::BinaryReply(Callback cb) : state_(std::make_shared<State>()) { state_->cb = std::move(cb); }

void BinaryReply::operator()(const QByteArray& reply) const {
    // The exchange is atomic, so of several threads answering through copies just one sees false
    // and posts.
    if (!state_ || state_->answered.exchange(true)) return;
    postToMain([state = state_, reply] {
        if (state->cb) state->cb(reply);
    });
}

class MessengerPair::End : public BinaryMessenger {
public:
    End* peer = nullptr;
    // Weak token so that messages queued for a destroyed pair are dropped.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    void send(const QString& channel, const QByteArray& message,
              std::function<void(const QByteArray&)> onReply) override {
        // Taken now because the task must not touch target before it knows the peer still exists.
        // If the peer is gone, onReply is not run.
        std::weak_ptr<int> peerAlive = peer->alive;
        End* target = peer;
        postToMain([peerAlive, target, channel, message, onReply = std::move(onReply)] {
            if (peerAlive.expired()) return;
            // Looked up on delivery, so a handler installed after the send but before this turn
            // still receives the message.
            auto it = target->handlers_.find(channel);
            BinaryReply reply([onReply](const QByteArray& r) {
                if (onReply) onReply(r);
            });
            if (it == target->handlers_.end() || !it.value()) {
                reply(QByteArray());
                return;
            }
            Handler h = it.value();  // copy: the handler may replace itself
            h(message, reply);
        });
    }

    void setMessageHandler(const QString& channel, Handler handler) override {
        if (handler) handlers_.insert(channel, std::move(handler));
        else handlers_.remove(channel);
    }

private:
    QHash<QString, Handler> handlers_;
};

MessengerPair::MessengerPair() : host_(std::make_unique<End>()), app_(std::make_unique<End>()) {
    host_->peer = app_.get();
    app_->peer = host_.get();
}

MessengerPair::~MessengerPair() = default;
BinaryMessenger& MessengerPair::host() { return *host_; }
BinaryMessenger& MessengerPair::app() { return *app_; }

}  // namespace harmora::channel
