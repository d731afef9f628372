/*
 * Puts method calls and their replies on top of a BinaryMessenger by encoding on the way out and
 * decoding on the way in. Codec failures become CODEC_ERROR replies, except in invokeMethod, where
 * unencodable arguments throw to the caller before anything is sent.
 */
#include "method_channel.h"

namespace harmora::channel {

void MethodResult::success(const QVariant& value) const {
    QByteArray bytes;
    try {
        bytes = encodeSuccessEnvelope(value);
    } catch (const CodecError& e) {
        bytes = encodeErrorEnvelope(QStringLiteral("CODEC_ERROR"), QString::fromUtf8(e.what()), {});
    }
    reply_(bytes);
}

void MethodResult::error(const QString& code, const QString& message, const QVariant& details) const {
    QByteArray bytes;
    try {
        bytes = encodeErrorEnvelope(code, message, details);
    } catch (const CodecError&) {
        // Only the details can be of a type without a codec form, so code and message still get
        // through.
        bytes = encodeErrorEnvelope(code, message, {});
    }
    reply_(bytes);
}

void MethodResult::notImplemented() const { reply_(QByteArray()); }

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name)
    : messenger_(&messenger), name_(std::move(name)) {}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments,
                                 std::function<void(const MethodReply&)> onReply) const {
    const QByteArray message = encodeMethodCall({method, arguments});
    // Captures onReply but not the channel, which may be destroyed while the reply is pending.
    messenger_->send(name_, message, [onReply = std::move(onReply)](const QByteArray& bytes) {
        if (!onReply) return;
        MethodReply reply;
        try {
            reply = decodeReplyEnvelope(bytes);
        } catch (const CodecError& e) {
            reply = MethodReply::error(QStringLiteral("CODEC_ERROR"), QString::fromUtf8(e.what()));
        }
        // Outside the try, so a CodecError thrown by the callback is not taken for a bad reply.
        onReply(reply);
    });
}

// Sends nothing until awaited. The awaiter refers to this channel, which must still exist then.
MethodChannel::CallAwaiter MethodChannel::call(const QString& method, const QVariant& arguments) const {
    return CallAwaiter(*this, method, arguments);
}

void MethodChannel::setMethodCallHandler(Handler handler) const {
    // Wrapped in the lambda below, an empty handler would look like a real one to the messenger
    // and not be removed.
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    messenger_->setMessageHandler(name_, [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
        MethodResult result(reply);
        MethodCall call;
        try {
            call = decodeMethodCall(message);
        } catch (const CodecError& e) {
            result.error(QStringLiteral("CODEC_ERROR"), QString::fromUtf8(e.what()));
            return;
        }
        handler(call, result);
    });
}

}  // namespace harmora::channel
