#pragma once
// Named method channel over a BinaryMessenger, using the standard codec.
#include "codec.h"
#include "messenger.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace harmora::channel {

// The answer to one incoming call. Copyable; the first answer wins, later ones are ignored. A
// handler may keep it and answer later, from any thread (delivery is on the main thread).
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}
    void success(const QVariant& value = {}) const;
    void error(const QString& code, const QString& message, const QVariant& details = {}) const;
    void notImplemented() const;

private:
    BinaryReply reply_;
};

class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall& call, MethodResult result)>;

    MethodChannel(BinaryMessenger& messenger, QString name);

    const QString& name() const { return name_; }

    // Sends a call; `onReply` (optional) runs on the main thread with the decoded reply. A reply
    // that cannot be decoded arrives as the error "CODEC_ERROR".
    void invokeMethod(const QString& method, const QVariant& arguments = {},
                      std::function<void(const MethodReply&)> onReply = {}) const;

    // Awaitable form of invokeMethod; resumes on the main thread.
    class CallAwaiter;
    CallAwaiter call(const QString& method, const QVariant& arguments = {}) const;

    // Installs the handler for calls from the peer; an empty handler removes it. A message that
    // cannot be decoded is answered with the error "CODEC_ERROR".
    void setMethodCallHandler(Handler handler) const;

private:
    BinaryMessenger* messenger_;
    QString name_;
};

class MethodChannel::CallAwaiter {
public:
    CallAwaiter(const MethodChannel& ch, QString method, QVariant args)
        : channel_(ch), method_(std::move(method)), args_(std::move(args)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto slot = slot_;
        channel_.invokeMethod(method_, args_, [slot, h](const MethodReply& r) {
            *slot = r;
            h.resume();
        });
    }
    MethodReply await_resume() { return std::move(**slot_); }

private:
    const MethodChannel& channel_;
    QString method_;
    QVariant args_;
    std::shared_ptr<std::optional<MethodReply>> slot_ = std::make_shared<std::optional<MethodReply>>();
};

}  // namespace harmora::channel
