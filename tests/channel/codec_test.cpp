/*
 * Passes values, replies and method calls through the channel codec and checks what comes out at
 * the other end. Plain values are encoded and at once decoded by one helper, while the malformed
 * cases cut or extend encoded bytes, or write them by hand, and expect CodecError. Envelopes are
 * decoded by functions of their own, and there an empty byte array has a meaning instead of being
 * an error. The tests share no state, so their order does not matter.
 */
#include "channel/codec.h"

#include <gtest/gtest.h>

using namespace harmora::channel;

namespace {

QVariant roundTrip(const QVariant& v) { return decodeValue(encodeValue(v)); }

TEST(Codec, ValuesSurviveTheTripToBytesAndBack) {
    // The list holds a null, an empty list and an empty map side by side, since these are easily
    // confused once encoded. The note sign lies outside the 16-bit range and takes two QChars,
    // which tests the text conversion beyond accented letters.
    const QVariantMap nested{
        {QStringLiteral("path"), QStringLiteral("/music/Motörhead – Ace.flac")},
        {QStringLiteral("list"), QVariantList{1, 2.5, QVariant(), true, QVariantList{}, QVariantMap{}}},
        {QStringLiteral("deep"),
         QVariantMap{{QStringLiteral("x"), QVariantList{QVariantMap{{QStringLiteral("y"), false}}}}}},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("日本"), QStringLiteral("音楽 🎵")},
    };
    const QVariant back = roundTrip(nested);
    ASSERT_EQ(back.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(back.toMap().value(QStringLiteral("path")).toString(), QStringLiteral("/music/Motörhead – Ace.flac"));
    EXPECT_EQ(back.toMap().value(QStringLiteral("日本")).toString(), QStringLiteral("音楽 🎵"));
    const QVariantList list = back.toMap().value(QStringLiteral("list")).toList();
    // Stops the test before the indexing below can run past a shorter list.
    ASSERT_EQ(list.size(), 6);
    // A null must come back as an invalid QVariant, not as zero or empty text.
    EXPECT_FALSE(list[2].isValid());
    EXPECT_EQ(list[4].toList().size(), 0);
    EXPECT_EQ(list[5].typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(back.toMap()
                  .value(QStringLiteral("deep"))
                  .toMap()
                  .value(QStringLiteral("x"))
                  .toList()[0]
                  .toMap()
                  .value(QStringLiteral("y")),
              QVariant(false));
    EXPECT_EQ(back.toMap().value(QStringLiteral("empty")).toString(), QString());
}

TEST(Codec, IntegersAndRealsKeepTheirKind) {
    // Integers return as 64-bit whatever their width going in, so an int 12 becomes LongLong. A
    // real with a whole value, 12.0, must stay a Double.
    struct Case {
        QVariant in;
        int expectedType;
    } cases[] = {
        {QVariant(12), QMetaType::LongLong},    {QVariant(qint64(1) << 40), QMetaType::LongLong},
        {QVariant(-7LL), QMetaType::LongLong},  {QVariant(12.0), QMetaType::Double},
        {QVariant(-31.767), QMetaType::Double}, {QVariant(true), QMetaType::Bool},
    };
    for (const Case& c : cases) {
        const QVariant back = roundTrip(c.in);
        EXPECT_EQ(back.typeId(), c.expectedType) << c.in.toString().toStdString();
        // Only the int row is widened before comparing; the others must equal what went in.
        EXPECT_EQ(back, c.in.typeId() == QMetaType::Int ? QVariant(qint64(c.in.toInt())) : c.in);
    }
    // 2^40 does not fit in 32 bits, so a narrowing on the way would show here.
    EXPECT_EQ(roundTrip(QVariant(qint64(1) << 40)).toLongLong(), qint64(1) << 40);
}

TEST(Codec, RejectsMalformedBytes) {
    const QByteArray good = encodeValue(QVariantMap{{QStringLiteral("seconds"), 90}});
    EXPECT_THROW(decodeValue(good.left(good.size() - 1)), CodecError);
    // One byte too many is refused like one too few: a value has to use up the whole buffer.
    EXPECT_THROW(decodeValue(good + char(0)), CodecError);
    // The lengths are given explicitly because the map bytes below end in a zero, which a C string
    // would drop.
    EXPECT_THROW(decodeValue(QByteArray("\x63", 1)), CodecError);
    EXPECT_THROW(decodeValue(QByteArray()), CodecError);
    // a list claiming more elements than bytes left
    EXPECT_THROW(decodeValue(QByteArray("\x0c\xfe\xff\xff", 4)), CodecError);
    // a map whose key is not text
    EXPECT_THROW(decodeValue(QByteArray("\x0d\x01\x01\x00", 4)), CodecError);
}

TEST(Codec, ReplyEnvelopes) {
    const MethodReply ok = decodeReplyEnvelope(encodeSuccessEnvelope(QStringLiteral("PlayAt Done")));
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_EQ(ok.value.toString(), QStringLiteral("PlayAt Done"));

    // Success with a null value is a reply of its own kind, distinct from not implemented.
    const MethodReply nullOk = decodeReplyEnvelope(encodeSuccessEnvelope(QVariant()));
    EXPECT_TRUE(nullOk.isSuccess());
    EXPECT_FALSE(nullOk.value.isValid());

    const MethodReply err = decodeReplyEnvelope(
        encodeErrorEnvelope(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Missing path"), QVariant()));
    EXPECT_TRUE(err.isError());
    EXPECT_EQ(err.code, QStringLiteral("INVALID_ARGUMENTS"));
    EXPECT_EQ(err.message, QStringLiteral("Missing path"));
    EXPECT_FALSE(err.details.isValid());

    // No bytes at all stand for "not implemented" here, although decodeValue throws on the same
    // input.
    EXPECT_TRUE(decodeReplyEnvelope(QByteArray()).isNotImplemented());

    const MethodCall call =
        decodeMethodCall(encodeMethodCall({QStringLiteral("seek"), QVariantMap{{QStringLiteral("seconds"), 3}}}));
    EXPECT_EQ(call.method, QStringLiteral("seek"));
    EXPECT_EQ(call.arguments.toMap().value(QStringLiteral("seconds")).toLongLong(), 3);
}

}  // namespace
