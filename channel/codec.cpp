/*
 * Turns QVariant trees into tagged bytes and back, and frames them as method calls and reply
 * envelopes. Writer::value and Reader::value recurse through lists and maps and must mirror each
 * other byte for byte. Numbers are copied in the machine's own byte order. Doubles are padded to a
 * multiple of 8 counted from the start of the message, so a value must be read at the offset it
 * was written at.
 */
#include "codec.h"

#include <QVariantList>
#include <QVariantMap>
#include <cstring>

namespace harmora::channel {
namespace {

// The numbers are the wire format shared by Writer and Reader. One that is absent here, such as 3,
// makes Reader::value throw.
enum Tag : quint8 {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt64 = 4,
    kDouble = 6,
    kString = 7,
    kList = 12,
    kMap = 13,
};

class Writer {
public:
    void byte(quint8 b) { out_.append(char(b)); }
    template <typename T>
    void raw(T v) {
        char buf[sizeof(T)];
        std::memcpy(buf, &v, sizeof(T));
        out_.append(buf, sizeof(T));
    }
    // 254 and 255 are markers for a 16-bit or 32-bit length that follows. So 253 takes one byte,
    // 254 takes the marker 254 plus two bytes, and 70000 takes 255 plus four.
    void size(quint32 n) {
        if (n < 254) {
            byte(quint8(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw(quint16(n));
        } else {
            byte(255);
            raw(n);
        }
    }
    // Counts from the start of the output, envelope byte included. A double encoded alone has its
    // tag at 0 and its payload at 8; behind an envelope byte the tag moves to 1 and the payload
    // stays at 8.
    void align(int a) {
        while (out_.size() % a != 0) byte(0);
    }
    void text(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        size(quint32(utf8.size()));
        out_.append(utf8);
    }
    void value(const QVariant& v) {
        if (!v.isValid()) {
            byte(kNull);
            return;
        }
        switch (v.typeId()) {
        case QMetaType::Nullptr:
            byte(kNull);
            return;
        case QMetaType::Bool:
            byte(v.toBool() ? kTrue : kFalse);
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            byte(kInt64);
            raw(qint64(v.toLongLong()));
            return;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            // Beyond this limit the cast to qint64 would come out negative; 2^63 is the first
            // value refused.
            if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                throw CodecError("unsigned integer out of the int64 range");
            byte(kInt64);
            raw(qint64(v.toULongLong()));
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            byte(kDouble);
            align(8);
            raw(v.toDouble());
            return;
        case QMetaType::QString:
            byte(kString);
            text(v.toString());
            return;
        // Has no tag of its own, so it comes back as a QVariantList of strings.
        case QMetaType::QStringList: {
            const QStringList list = v.toStringList();
            byte(kList);
            size(quint32(list.size()));
            for (const QString& s : list) value(s);
            return;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            byte(kList);
            size(quint32(list.size()));
            for (const QVariant& item : list) value(item);
            return;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            byte(kMap);
            size(quint32(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                value(it.key());
                value(it.value());
            }
            return;
        }
        // Same form as QVariantMap, but a hash has no fixed iteration order, so equal hashes may
        // encode to different bytes.
        case QMetaType::QVariantHash: {
            const QVariantHash map = v.toHash();
            byte(kMap);
            size(quint32(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                value(it.key());
                value(it.value());
            }
            return;
        }
        default:
            throw CodecError(std::string("no codec form for type ") + v.typeName());
        }
    }
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
};

// Cursor over a buffer held by reference, which must outlive it. Reads and skips pass need()
// before pos_ moves, so a false length throws instead of running past the end.
class Reader {
public:
    explicit Reader(const QByteArray& in) : in_(in) {}
    bool atEnd() const { return pos_ == in_.size(); }
    quint8 byte() {
        need(1);
        return quint8(in_[pos_++]);
    }
    template <typename T>
    T raw() {
        need(sizeof(T));
        T v;
        std::memcpy(&v, in_.constData() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    quint32 size() {
        const quint8 b = byte();
        if (b < 254) return b;
        if (b == 254) return raw<quint16>();
        return raw<quint32>();
    }
    void align(int a) {
        // At pos_ 9 this gives (8 - 1) % 8 = 7 and lands on 16; at 16 the outer modulo turns 8
        // into 0.
        const qsizetype pad = (a - pos_ % a) % a;
        need(pad);
        pos_ += pad;
    }
    QVariant value(int depth = 0) {
        // Bounds the recursion so that nested input cannot exhaust the stack. The outermost value
        // has depth 0, and depth 256 is still accepted.
        if (depth > 256) throw CodecError("value nested too deeply");
        const quint8 tag = byte();
        switch (tag) {
        case kNull:
            return {};
        case kTrue:
            return true;
        case kFalse:
            return false;
        case kInt64:
            return QVariant::fromValue(raw<qint64>());
        case kDouble:
            align(8);
            return raw<double>();
        case kString: {
            const quint32 n = size();
            need(n);
            QString s = QString::fromUtf8(in_.constData() + pos_, n);
            pos_ += n;
            return s;
        }
        case kList: {
            const quint32 n = size();
            need(n);  // every element takes at least one byte
            QVariantList list;
            // The check above keeps a false count from reserving more slots than there are bytes
            // left.
            list.reserve(n);
            for (quint32 i = 0; i < n; ++i) list.append(value(depth + 1));
            return list;
        }
        case kMap: {
            const quint32 n = size();
            // A key and its value take at least one byte each. The cast comes before the doubling
            // so that it is not done in 32 bits.
            need(qsizetype(n) * 2);
            QVariantMap map;
            for (quint32 i = 0; i < n; ++i) {
                const QVariant key = value(depth + 1);
                if (key.typeId() != QMetaType::QString) throw CodecError("map key is not text");
                // For a repeated key the later value replaces the earlier one.
                map.insert(key.toString(), value(depth + 1));
            }
            return map;
        }
        default:
            throw CodecError("unknown value tag " + std::to_string(tag));
        }
    }

private:
    void need(qsizetype n) const {
        // Compares with the bytes left, since adding a huge n to pos_ could overflow.
        if (n < 0 || in_.size() - pos_ < n) throw CodecError("message truncated");
    }
    const QByteArray& in_;
    qsizetype pos_ = 0;
};

}  // namespace

QByteArray encodeValue(const QVariant& value) {
    Writer w;
    w.value(value);
    return w.take();
}

QVariant decodeValue(const QByteArray& bytes) {
    Reader r(bytes);
    QVariant v = r.value();
    if (!r.atEnd()) throw CodecError("trailing bytes after value");
    return v;
}

QByteArray encodeMethodCall(const MethodCall& call) {
    Writer w;
    w.value(call.method);
    // Written even without arguments, as a null tag, because decodeMethodCall reads two values.
    w.value(call.arguments);
    return w.take();
}

MethodCall decodeMethodCall(const QByteArray& bytes) {
    Reader r(bytes);
    const QVariant name = r.value();
    if (name.typeId() != QMetaType::QString) throw CodecError("method name is not text");
    QVariant args = r.value();
    if (!r.atEnd()) throw CodecError("trailing bytes after method call");
    return {name.toString(), std::move(args)};
}

QByteArray encodeSuccessEnvelope(const QVariant& result) {
    Writer w;
    w.byte(0);
    w.value(result);
    return w.take();
}

QByteArray encodeErrorEnvelope(const QString& code, const QString& message, const QVariant& details) {
    Writer w;
    w.byte(1);
    w.value(code);
    w.value(message);
    w.value(details);
    return w.take();
}

MethodReply decodeReplyEnvelope(const QByteArray& bytes) {
    // A success carrying null is two bytes, 0 and 0, so it stays distinct from the empty reply.
    if (bytes.isEmpty()) return MethodReply::notImplemented();
    Reader r(bytes);
    const quint8 kind = r.byte();
    if (kind == 0) {
        QVariant v = r.value();
        if (!r.atEnd()) throw CodecError("trailing bytes after reply");
        return MethodReply::success(std::move(v));
    }
    if (kind == 1) {
        const QVariant code = r.value();
        const QVariant message = r.value();
        QVariant details = r.value();
        if (!r.atEnd()) throw CodecError("trailing bytes after error reply");
        return MethodReply::error(code.toString(), message.toString(), std::move(details));
    }
    throw CodecError("unknown reply envelope");
}

}  // namespace harmora::channel
