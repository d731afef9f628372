#pragma once
// Standard value codec of the player channel: null, bool, int64, double, text, list and map
// (text keys), encoded to bytes so that neither end shares memory with the other.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <stdexcept>

namespace harmora::channel {

struct CodecError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Encodes a value; throws CodecError for a type the codec has no form for.
QByteArray encodeValue(const QVariant& value);
// Decodes exactly one value filling the whole buffer; throws CodecError on malformed bytes.
// Integers come back as qint64, reals as double, text as QString, lists as QVariantList,
// maps as QVariantMap, null as an invalid QVariant.
QVariant decodeValue(const QByteArray& bytes);

struct MethodCall {
    QString method;
    QVariant arguments;
};

// Reply envelopes. An empty envelope is the not-implemented reply.
QByteArray encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(const QByteArray& bytes);
QByteArray encodeSuccessEnvelope(const QVariant& result);
QByteArray encodeErrorEnvelope(const QString& code, const QString& message, const QVariant& details);

struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;  // success value
    QString code;    // error
    QString message;
    QVariant details;

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
    static MethodReply success(QVariant v) { return {Kind::Success, std::move(v), {}, {}, {}}; }
    static MethodReply error(QString c, QString m, QVariant d = {}) {
        return {Kind::Error, {}, std::move(c), std::move(m), std::move(d)};
    }
    static MethodReply notImplemented() { return {}; }
};

MethodReply decodeReplyEnvelope(const QByteArray& bytes);

}  // namespace harmora::channel
