/*
 * Checks, without a bus connection, the functions that turn the player's modes, songs and artwork
 * into MPRIS values and turn written values back into modes. The mode cases go both ways: a mode
 * is read as a LoopStatus and Shuffle pair, and each write is tried from each of the four modes.
 * The metadata cases build a Song in memory and look at the keys, bus types and values of the
 * resulting map. The artwork case also uses a temporary directory, because its result depends on
 * whether the picture exists.
 */
#include "services/mpris_mapping.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace harmora::app;
using namespace harmora::app::mpris;

namespace {

// Modes are compared as words so that a failure prints a name. The enumerator is the index, so the
// array must follow the enum's order. An empty optional gives "none", which differs from the word
// for each mode.
std::string text(const std::optional<PlayMode>& mode) {
    if (!mode) return "none";
    const char* names[] = {"normal", "shuffle", "repeatOne", "repeatAll"};
    return names[int(*mode)];
}

// The expected arrays below are read with the same index as this one, so a change of order here
// must be made in them too.
constexpr PlayMode kAllModes[] = {PlayMode::normal, PlayMode::shuffle, PlayMode::repeatOne, PlayMode::repeatAll};

// LoopStatus alone can't identify the mode: normal and shuffle both read as "None", and only the
// Shuffle flag separates them.
TEST(MprisModesTest, EachModeReadsAsOneLoopStatusAndShufflePair) {
    const struct {
        PlayMode mode;
        const char* loop;
        bool shuffle;
    } cases[] = {{PlayMode::normal, "None", false},
                 {PlayMode::shuffle, "None", true},
                 {PlayMode::repeatOne, "Track", false},
                 {PlayMode::repeatAll, "Playlist", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.mode));
        EXPECT_EQ(loopStatusOf(c.mode), QLatin1String(c.loop));
        EXPECT_EQ(shuffleOf(c.mode), c.shuffle);
        // Writing back what was read changes nothing.
        EXPECT_EQ(text(modeForLoopStatus(c.mode, loopStatusOf(c.mode))), text(c.mode));
        // This also covers repeatOne and repeatAll, which read as Shuffle false: writing that
        // false back must not end the repeat.
        EXPECT_EQ(text(modeForShuffle(c.mode, shuffleOf(c.mode))), text(c.mode));
    }
}

// Track and Playlist give the same result whatever the current mode is, while None depends on it:
// from repeatAll it gives normal, from shuffle it stays shuffle.
TEST(MprisModesTest, LoopStatusWritesFromEveryMode) {
    const struct {
        const char* loop;
        PlayMode from[4];
        std::optional<PlayMode> to[4];  // by kAllModes order
    } cases[] = {
        {"Track", {}, {PlayMode::repeatOne, PlayMode::repeatOne, PlayMode::repeatOne, PlayMode::repeatOne}},
        {"Playlist", {}, {PlayMode::repeatAll, PlayMode::repeatAll, PlayMode::repeatAll, PlayMode::repeatAll}},
        // None ends a repeat; normal and shuffle already loop nothing
        {"None", {}, {PlayMode::normal, PlayMode::shuffle, PlayMode::normal, PlayMode::normal}},
    };
    for (const auto& c : cases)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(text(modeForLoopStatus(kAllModes[k], QLatin1String(c.loop))), text(c.to[k]))
                << c.loop << " from " << text(kAllModes[k]);

    // Matching is exact. Another case, a trailing blank or newline, and a word that names a mode
    // but not a loop status all give no mode, from whichever mode the write starts.
    for (const char* bad : {"", "none", "track", "Track ", "All", "Shuffle", "Playlist\n"})
        for (PlayMode m : kAllModes)
            EXPECT_EQ(modeForLoopStatus(m, QString::fromLatin1(bad)), std::nullopt) << '"' << bad << '"';
}

// The player holds one mode, so turning shuffle on replaces a repeat: repeatAll becomes shuffle,
// which then reads as LoopStatus "None".
TEST(MprisModesTest, ShuffleWritesFromEveryMode) {
    const PlayMode whenOn[] = {PlayMode::shuffle, PlayMode::shuffle, PlayMode::shuffle, PlayMode::shuffle};
    // Shuffle off leaves a repeat mode alone and turns shuffle into normal.
    const PlayMode whenOff[] = {PlayMode::normal, PlayMode::normal, PlayMode::repeatOne, PlayMode::repeatAll};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(text(modeForShuffle(kAllModes[k], true)), text(whenOn[k]));
        EXPECT_EQ(text(modeForShuffle(kAllModes[k], false)), text(whenOff[k]));
    }
}

// When the first flag is false, the second decides between Paused and Stopped.
TEST(MprisModesTest, PlaybackStatus) {
    EXPECT_EQ(playbackStatusOf(true, true), QStringLiteral("Playing"));
    EXPECT_EQ(playbackStatusOf(false, true), QStringLiteral("Paused"));
    EXPECT_EQ(playbackStatusOf(false, false), QStringLiteral("Stopped"));
}

// Accepts one or more elements, each a slash followed by ASCII letters, digits or underscores. An
// empty element or a trailing slash fails, and so does a lone "/".
bool isObjectPath(const QString& p) {
    static const QRegularExpression valid(QStringLiteral("^(/[A-Za-z0-9_]+)+$"));
    return valid.match(p).hasMatch();
}

TEST(MprisMetadataTest, TrackIdsAreValidPathsOnePerSongPath) {
    // The last path differs from the first only by a trailing blank, so trimming would make two
    // ids equal. The accented one must still give a path of plain ASCII.
    const QStringList paths = {QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b.mp3"),
                               QStringLiteral("/music/Ünïcode – dash/01 ✓.flac"), QStringLiteral("/music/a.mp3 ")};
    QStringList ids;
    for (const QString& p : paths) {
        const QString id = trackIdOf(p).path();
        EXPECT_TRUE(isObjectPath(id)) << id.toStdString();
        EXPECT_FALSE(id.startsWith(QLatin1String("/org/mpris"))) << "reserved by the interface";
        // The id has to be repeatable, because a client sends it back with SetPosition to say
        // which song it means.
        EXPECT_EQ(trackIdOf(p).path(), id);
        ids << id;
    }
    // Four paths must leave four ids after duplicates go; two songs sharing an id would make this
    // three.
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), paths.size());
}

TEST(MprisMetadataTest, FullSongGivesEveryFieldWithItsBusType) {
    Song s;
    s.trackName = QStringLiteral("Intro");
    s.artistNames = QStringLiteral("Earth, Wind & Fire");
    s.albumName = QStringLiteral("Blue");
    s.genre = QStringLiteral("Jazz");
    // Milliseconds here, microseconds on the bus: 185400 * 1000 = 185400000, the length expected
    // below.
    s.trackDuration = 185400;
    s.path = QStringLiteral("/music/Blue/01 Intro #1.flac");
    s.imageUrl = QStringLiteral("https://img.example/600.jpg");
    const QVariantMap m = metadataOf(&s, QUrl(QStringLiteral("file:///docs/logo.png")));

    EXPECT_EQ(m.value(QStringLiteral("mpris:trackid")).metaType(), QMetaType::fromType<QDBusObjectPath>());
    EXPECT_EQ(qvariant_cast<QDBusObjectPath>(m.value(QStringLiteral("mpris:trackid"))).path(),
              trackIdOf(s.path).path());
    // The C++ type decides the type sent on the bus: qlonglong goes out as "x", while an int with
    // the same number would go out as "i".
    EXPECT_EQ(m.value(QStringLiteral("mpris:length")).metaType(), QMetaType::fromType<qlonglong>());
    EXPECT_EQ(m.value(QStringLiteral("mpris:length")).toLongLong(), 185400000);
    EXPECT_EQ(m.value(QStringLiteral("xesam:title")), QStringLiteral("Intro"));
    // the artist text stays whole: splitting at commas would break this name
    EXPECT_EQ(m.value(QStringLiteral("xesam:artist")).metaType(), QMetaType::fromType<QStringList>());
    EXPECT_EQ(m.value(QStringLiteral("xesam:artist")).toStringList(),
              QStringList{QStringLiteral("Earth, Wind & Fire")});
    EXPECT_EQ(m.value(QStringLiteral("xesam:album")), QStringLiteral("Blue"));
    EXPECT_EQ(m.value(QStringLiteral("xesam:genre")).toStringList(), QStringList{QStringLiteral("Jazz")});
    // A '#' left bare in the address would start a fragment, and the local path would end at "01
    // Intro ".
    const QUrl url(m.value(QStringLiteral("xesam:url")).toString());
    EXPECT_EQ(url.scheme(), QStringLiteral("file"));
    EXPECT_EQ(url.toLocalFile(), s.path);  // '#' and blanks survive the round trip
    EXPECT_EQ(m.value(QStringLiteral("mpris:artUrl")), QStringLiteral("https://img.example/600.jpg"));
    // Eight entries: track id, length, title, artist, album, genre, url and art. The count catches
    // an extra key that the checks above would miss.
    EXPECT_EQ(m.size(), 8);
    // Changes are announced by comparing maps: an unchanged song must compare equal.
    EXPECT_EQ(metadataOf(&s, QUrl(QStringLiteral("file:///docs/logo.png"))), m);
    s.trackName = QStringLiteral("Outro");
    EXPECT_NE(metadataOf(&s, QUrl(QStringLiteral("file:///docs/logo.png"))), m);
}

TEST(MprisMetadataTest, MissingFieldsAreLeftOut) {
    Song s;
    s.trackName = QStringLiteral("Bare");
    s.path = QStringLiteral("/music/bare.wav");
    // The placeholder artist and the zero duration count as missing, just like the album and genre
    // that are not set at all.
    s.artistNames = QStringLiteral("<unknown>");
    s.trackDuration = 0;
    const QVariantMap m = metadataOf(&s, QUrl(QStringLiteral("file:///docs/logo.png")));
    // The map returns its keys sorted, so the expected names have to stand in alphabetical order.
    // The art address stays because the logo fills in for a missing picture.
    EXPECT_EQ(QStringList(m.keys()), (QStringList{QStringLiteral("mpris:artUrl"), QStringLiteral("mpris:trackid"),
                                                  QStringLiteral("xesam:title"), QStringLiteral("xesam:url")}));
    EXPECT_TRUE(metadataOf(nullptr, QUrl()).isEmpty());
    EXPECT_FALSE(lengthMicros(s).has_value());
}

TEST(MprisMetadataTest, ArtUrlIsAFileAddressOrTheLogo) {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("cover art.jpg"));
    QFile f(picture);
    // The picture must really exist on disk: a path to a file that is gone gets the logo instead.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("jpg");
    f.close();
    const QUrl logo(QStringLiteral("file:///docs/logo.png"));
    const QString pictureUrl = QUrl::fromLocalFile(picture).toString();
    const struct {
        std::optional<QString> imageUrl;
        QString expected;
    } cases[] = {
        {std::nullopt, logo.toString()},
        {QString(), logo.toString()},
        {picture, pictureUrl},                                        // an absolute path
        {pictureUrl, pictureUrl},                                     // already an address
        {dir.filePath(QStringLiteral("gone.jpg")), logo.toString()},  // deleted since
        {QStringLiteral("relative/cover.jpg"), logo.toString()},
        {QStringLiteral("http://img.example/a.jpg"), QStringLiteral("http://img.example/a.jpg")},
    };
    for (const auto& c : cases) {
        Song s;
        s.trackName = QStringLiteral("T");
        s.path = QStringLiteral("/m/t.mp3");
        s.imageUrl = c.imageUrl;
        EXPECT_EQ(artUrlOf(s, logo), c.expected) << c.imageUrl.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST(MprisMetadataTest, MimeTypesCoverTheElevenExtensions) {
    const QStringList types = supportedMimeTypes();
    // one type each for ogg, oga, ogx, aac, m4a, mp3, wma, wav, aiff, flac, opus
    for (const char* t : {"audio/ogg", "application/ogg", "audio/aac", "audio/mp4", "audio/mpeg", "audio/x-ms-wma",
                          "audio/wav", "audio/aiff", "audio/flac", "audio/opus"})
        EXPECT_TRUE(types.contains(QLatin1String(t))) << t;
    // Eleven extensions give the ten types above, so some share one. The set drops repeats, and
    // equal sizes show that the list names each type once.
    EXPECT_EQ(types.size(), QSet<QString>(types.begin(), types.end()).size());
}

}  // namespace
