// File names are bytes: every name, UTF-8 or not, goes to text and back unchanged.
#include "platform/file_names.h"

#include <gtest/gtest.h>

using namespace harmora::platform;

namespace {

TEST(FileNames, EveryNameGoesToTextAndBackToTheSameBytes) {
    struct Case {
        QByteArray bytes;
        QString text;     // as the library keeps it
        QString display;  // as the window shows it
    } cases[] = {
        {"/music/plain.mp3", "/music/plain.mp3", "/music/plain.mp3"},
        {"/music/caf\xc3\xa9.mp3", u"/music/café.mp3"_qs, u"/music/café.mp3"_qs},
        // Latin-1 é: not UTF-8
        {"/music/caf\xe9.mp3", u"/music/caf\uEFE9.mp3"_qs, u"/music/caf\uFFFD.mp3"_qs},
        // a cut-short sequence, then a valid one
        {"/m/\xe2\x82\xc3\xa9", u"/m/\uEFE2\uEF82é"_qs, u"/m/\uFFFD\uFFFDé"_qs},
        // overlong '/', a surrogate, past U+10FFFF: each byte kept
        {"\xc0\xaf", u"\uEFC0\uEFAF"_qs, u"\uFFFD\uFFFD"_qs},
        {"\xed\xa0\x80", u"\uEFED\uEFA0\uEF80"_qs, QString(3, QChar(0xFFFD))},
        {"\xf4\x90\x80\x80", u"\uEFF4\uEF90\uEF80\uEF80"_qs, QString(4, QChar(0xFFFD))},
        // a name that really holds a kept character keeps its three bytes apart
        {"\xee\xbf\xa9", u"\uEFEE\uEFBF\uEFA9"_qs, u"\uEFE9"_qs},
        // outside the basic plane
        {"\xf0\x9f\x8e\xb5.flac", u"🎵.flac"_qs, u"🎵.flac"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex(' ').toStdString());
        EXPECT_EQ(pathFromBytes(c.bytes), c.text);
        EXPECT_EQ(pathToBytes(c.text), c.bytes);
        EXPECT_EQ(displayPath(c.text), c.display);
    }
}

TEST(FileNames, AFileAddressSpellsTheRealBytes) {
    EXPECT_EQ(fileUrl(QStringLiteral("/music/a b.mp3")).toString(), QStringLiteral("file:///music/a b.mp3"));
    const QUrl latin1 = fileUrl(pathFromBytes("/music/caf\xe9 b.mp3"));
    EXPECT_EQ(latin1.toEncoded(), QByteArray("file:///music/caf%E9%20b.mp3"));
    // as the bus shows it: the byte stays encoded
    EXPECT_EQ(latin1.toString(), QStringLiteral("file:///music/caf%E9 b.mp3"));
}

}  // namespace
