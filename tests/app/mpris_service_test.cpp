// The media player object on a private session bus, seen by a second connection as the desktop
// sees it, over the real player on a fake host. One file on purpose: every case runs against the
// one bus daemon and service fixture the program starts, and a quarter of it is that fixture and
// the introspection reader.
#include "app_entry.h"
#include "app_test_support.h"
#include "fake_host.h"
#include "integration/audio_handler.h"
#include "integration/mpris_service.h"
#include "platform/console.h"
#include "platform/single_instance.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "services/mpris_mapping.h"
#include "tuning/tuning.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <map>

using namespace harmora;
using namespace harmora::app;

namespace {

const QString kName = QStringLiteral("org.mpris.MediaPlayer2.harmora");
const QString kPath = QString::fromLatin1(kMediaPlayerObjectPath);
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kTuning = QStringLiteral("org.harmora.Tuning");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Qt keeps connections under these names, so serviceBus() and clientBus() can fetch them again
// without the fixture storing them.
const QString kServiceConnection = QStringLiteral("mpris-test-service");
const QString kClientConnection = QStringLiteral("mpris-test-client");
const QString kOtherConnection = QStringLiteral("mpris-test-other");

// What introspection tells of one interface: properties as "type access", methods and signals
// as their arguments ("Name:type ...").
struct Interface {
    // Sorted maps make the comparison independent of the order in which introspection lists the
    // members. The last name has an underscore because "signals" is a Qt macro.
    std::map<QString, QString> properties, methods, signals_;
};

// The expected face of the object, in the strings parseIntrospection builds, such as "b readwrite"
// or "TrackId:o Position:x". The GetAll case also walks this table, so a new property is added
// here once and checked by both.
const std::map<QString, Interface> kExpected = {
    {kRoot,
     {{{"CanQuit", "b read"},
       {"CanRaise", "b read"},
       {"HasTrackList", "b read"},
       {"Identity", "s read"},
       {"DesktopEntry", "s read"},
       {"SupportedUriSchemes", "as read"},
       {"SupportedMimeTypes", "as read"}},
      {{"Raise", ""}, {"Quit", ""}},
      {}}},
    {kPlayer,
     {{{"PlaybackStatus", "s read"},
       {"LoopStatus", "s readwrite"},
       {"Rate", "d readwrite"},
       {"Shuffle", "b readwrite"},
       {"Metadata", "a{sv} read"},
       {"Volume", "d readwrite"},
       {"Position", "x read"},
       {"MinimumRate", "d read"},
       {"MaximumRate", "d read"},
       {"CanGoNext", "b read"},
       {"CanGoPrevious", "b read"},
       {"CanPlay", "b read"},
       {"CanPause", "b read"},
       {"CanSeek", "b read"},
       {"CanControl", "b read"}},
      {{"Next", ""},
       {"Previous", ""},
       {"Pause", ""},
       {"PlayPause", ""},
       {"Stop", ""},
       {"Play", ""},
       {"Seek", "Offset:x"},
       {"SetPosition", "TrackId:o Position:x"},
       {"OpenUri", "Uri:s"}},
      {{"Seeked", "Position:x"}}}},
    {kTuning,
     {{{"Frequency", "i readwrite"},
       {"Frequencies", "ai read"},
       {"SongReference", "d read"},
       {"MatchSongTuning", "b readwrite"}},
      {},
      {}}},
};

// Interfaces by name, each with the number of times it was listed.
std::map<QString, std::pair<Interface, int>> parseIntrospection(const QString& xml) {
    // Reads the XML as a stream. An interface element selects the entry that later members go
    // into, and a method or signal collects its arguments until its end element stores them.
    std::map<QString, std::pair<Interface, int>> out;
    QXmlStreamReader r(xml);
    Interface* current = nullptr;
    QString member, arguments;
    bool inSignal = false;
    while (!r.atEnd()) {
        r.readNext();
        // Looks at the element the reader stands on now; an attribute that is absent gives an
        // empty string.
        const auto attr = [&](const char* name) { return r.attributes().value(QLatin1String(name)).toString(); };
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("interface")) {
                auto& entry = out[attr("name")];
                // A second listing of the same interface lands in the same entry and raises its
                // count to 2, which is how duplicates are noticed.
                ++entry.second;
                // The pointer stays valid while more interfaces are added, because std::map does
                // not move its elements.
                current = &entry.first;
            } else if (r.name() == QLatin1String("property")) {
                current->properties[attr("name")] = attr("type") + QLatin1Char(' ') + attr("access");
            } else if (r.name() == QLatin1String("method") || r.name() == QLatin1String("signal")) {
                member = attr("name");
                arguments.clear();
                // Remembered for the arg elements that follow: a method's "out" arguments are
                // skipped, while a signal's are kept whatever direction they state.
                inSignal = r.name() == QLatin1String("signal");
            } else if (r.name() == QLatin1String("arg") && (inSignal || attr("direction") != QLatin1String("out"))) {
                // Arguments are joined by a blank in the order listed: SetPosition gives
                // "TrackId:o", then "TrackId:o Position:x".
                if (!arguments.isEmpty()) arguments += QLatin1Char(' ');
                arguments += attr("name") + QLatin1Char(':') + attr("type");
            }
        } else if (r.isEndElement()) {
            // Stored at the end element, once the arguments are complete. A self-closing element
            // reports an end too, so a method without arguments is stored with an empty string.
            if (r.name() == QLatin1String("method")) current->methods[member] = arguments;
            if (r.name() == QLatin1String("signal")) current->signals_[member] = arguments;
        }
    }
    // Malformed XML also ends the loop, and without this check a cut-off document would look like
    // a short one.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

// The D-Bus type of a value as a client reads it.
QString signatureOf(const QVariant& v) {
    // Qt hands over types it does not unpack itself, such as a{sv} or ai, as a QDBusArgument that
    // still knows its signature. Simple values arrive as plain C++ types and are looked up by
    // metatype.
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) return qvariant_cast<QDBusArgument>(v).currentSignature();
    return QString::fromLatin1(QDBusMetaType::typeToSignature(v.metaType()));
}

// Get wraps its answer in a D-Bus variant, which is taken off here. An error reply holds no such
// variant and gives an invalid QVariant, which equals no expected value.
QVariant valueOf(const QDBusMessage& reply) {
    return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
}

// The service's signals as the client receives them.
class SignalRecorder : public QObject {
    Q_OBJECT
public:
    QList<QDBusMessage> messages;
public slots:
    // A slot that takes the whole message fits a signal of whatever signature, so one class serves
    // both PropertiesChanged and Seeked. Messages stay in order of arrival.
    void record(const QDBusMessage& message) { messages << message; }
};

// The suite shares one bus daemon and two connections to it, while each test gets a new
// preferences file, fake host and player. Both ends live on this thread, so a test must keep the
// event loop turning while it waits for the service.
class MprisServiceTest : public ::testing::Test {
protected:
    // One bus, home and host channel for the whole program. The bus ends with the program even
    // when it is killed.
    static void SetUpTestSuite() {
        test::ensureCoreApplication();
        // Made once and not deleted at teardown, so the app side handed to setHostContext stays
        // alive for the rest of the program.
        if (!pair) {
            pair = new channel::MessengerPair;
            setHostContext({nullptr, &pair->app(), nullptr});
        }
        home = new test::TempXdgHome;
        // Kept so that the teardown can put it back; until then, whatever looks up HOME finds the
        // temporary directory.
        oldHome = qgetenv("HOME");
        qputenv("HOME", home->path().toUtf8());
        daemon = new QProcess;
        // Runs in the child between fork and exec. The kernel then sends the daemon SIGTERM when
        // its parent dies, which covers a crash where the teardown does not run.
        daemon->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // --print-address writes the address to standard output, where it is read below. --nofork
        // keeps the daemon as the direct child, so terminate() and the death signal reach the
        // right process.
        daemon->start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        ASSERT_TRUE(daemon->waitForStarted()) << daemon->errorString().toStdString();
        while (!daemon->canReadLine()) ASSERT_TRUE(daemon->waitForReadyRead(10000)) << "the bus gave no address";
        // The wait above ends only when a full line is there, so the address can't be read half
        // written; trimming takes off the newline.
        address = QString::fromUtf8(daemon->readLine()).trimmed();
        // Two separate connections make the calls and signals pass through the daemon, as they
        // would between two programs.
        QDBusConnection::connectToBus(address, kServiceConnection);
        QDBusConnection::connectToBus(address, kClientConnection);
    }

    static void TearDownTestSuite() {
        // The connections are closed while the daemon still runs, so they don't see their bus
        // vanish.
        QDBusConnection::disconnectFromBus(kServiceConnection);
        QDBusConnection::disconnectFromBus(kClientConnection);
        daemon->terminate();
        daemon->waitForFinished();
        // The pointer is cleared along with the delete, so no dangling value is left in the
        // static.
        delete std::exchange(daemon, nullptr);
        qputenv("HOME", oldHome);
        delete std::exchange(home, nullptr);
    }

    void SetUp() override {
        // The connections were opened in SetUpTestSuite without looking at the result; a failed
        // one stops the test here.
        ASSERT_TRUE(serviceBus().isConnected());
        ASSERT_TRUE(clientBus().isConnected());
        // The counter is static and goes up for each test, so no test loads the preferences
        // another one saved.
        Preferences::setStorePath(home->path() + QStringLiteral("/preferences-%1.json").arg(++runs));
        ASSERT_TRUE(test::runTask(Preferences::load()));
        // The fake host has to listen before the player exists, because the player already sends
        // its tuning to the host while it is being constructed.
        host = std::make_unique<test::FakeHost>(pair->host());
        // Both singletons are dropped before either is asked for again, so the test starts with
        // new ones.
        PlayerProvider::resetForTesting();
        MyAudioHandler::resetForTesting();
        MyAudioHandler::i();  // writes the default artwork before anything reads it
        ASSERT_TRUE(test::processEventsUntil([] { return LibraryProvider::i()->libraryReady(); }));
        p = PlayerProvider::i();
        settle();
        // Installed after the player has settled, so lines printed during start-up are not
        // recorded. It captures this fixture, and TearDown must remove it before the fixture goes.
        setConsoleObserver([this](const QString& line) { console << line; });
    }

    void TearDown() override {
        // The service goes first because it follows the player, and the host goes after the player
        // and handler that talk to it.
        stopService();
        setConsoleObserver({});
        PlayerProvider::resetForTesting();
        MyAudioHandler::resetForTesting();
        host.reset();
        Preferences::flush();
    }

    static QDBusConnection serviceBus() { return QDBusConnection(kServiceConnection); }
    static QDBusConnection clientBus() { return QDBusConnection(kClientConnection); }

    // A hook left out stays empty, which the service reports as CanRaise or CanQuit false. The
    // hooks capture the fixture, so the service has to be stopped before the fixture is destroyed.
    MprisService::WindowHooks countingHooks(bool raise = true, bool quit = true) {
        MprisService::WindowHooks hooks;
        if (raise) hooks.raise = [this] { ++raised; };
        if (quit) hooks.quit = [this] { ++quitted; };
        return hooks;
    }

    // start returns null when it can't reach the bus, export the object or take the name, so a
    // test asserts on the result before it calls anything.
    bool startService(MprisService::WindowHooks hooks) {
        service = MprisService::start(serviceBus(), std::move(hooks));
        return service != nullptr;
    }
    bool startService() { return startService(countingHooks()); }

    // The connection outlives each service, so the name is given back here for the next start to
    // take. The cleared pointer makes another call harmless, as when a test stops the service
    // itself and TearDown does so again.
    void stopService() {
        if (!service) return;
        delete service;
        service = nullptr;
        serviceBus().interface()->unregisterService(kName);
    }

    // Lets what the player started without waiting (the tuning it sends at construction) go out.
    static void settle() {
        // The condition counts how often it is asked and turns true at the 21st time. It waits for
        // no particular event, which suits checks that nothing happens.
        int turns = 0;
        test::processEventsUntil([&] { return ++turns > 20; });
    }

    // The service answers on this thread: the client's call is sent and the loop turned until the answer.
    static QDBusMessage send(const QDBusMessage& message) {
        // A blocking call would hang until its timeout: the reply has to be produced by this same
        // thread.
        QDBusPendingCall pending = clientBus().asyncCall(message);
        EXPECT_TRUE(test::processEventsUntil([&] { return pending.isFinished(); })) << message.member().toStdString();
        return pending.reply();
    }
    static QDBusMessage call(const QString& interface, const QString& member, const QVariantList& arguments = {}) {
        // Addressed to the well-known name, as a desktop would do it, so the answer comes from
        // whichever connection owns that name.
        QDBusMessage m = QDBusMessage::createMethodCall(kName, kPath, interface, member);
        m.setArguments(arguments);
        return send(m);
    }
    static QDBusMessage get(const QString& interface, const QString& name) {
        return call(kProperties, QStringLiteral("Get"), {interface, name});
    }
    static QDBusMessage getAll(const QString& interface) {
        return call(kProperties, QStringLiteral("GetAll"), {interface});
    }
    // The map arrives still packed as a QDBusArgument, so qdbus_cast is needed to unpack it.
    static QVariantMap mapOf(const QDBusMessage& reply) { return qdbus_cast<QVariantMap>(reply.arguments().value(0)); }
    // The value travels inside a variant with its own type: 0 is sent as "i" and 0.0 as "d". The
    // refusal cases rely on this to send values of the wrong type.
    static QDBusMessage set(const QString& interface, const QString& name, const QVariant& value) {
        return call(kProperties, QStringLiteral("Set"), {interface, name, QVariant::fromValue(QDBusVariant(value))});
    }

    // Subscribes `recorder` to a signal of the object; the round trip after it makes sure the bus
    // has the match before anything is emitted.
    static void subscribe(const QString& interface, const QString& name, SignalRecorder& recorder) {
        // The empty service name accepts the signal from whichever sender emits it on this path.
        ASSERT_TRUE(clientBus().connect(QString(), kPath, interface, name, &recorder, SLOT(record(QDBusMessage))));
        // This call may block, since the daemon answers it and not this thread. The bus handles
        // one connection's messages in order, so its answer means the earlier match request has
        // been handled.
        ASSERT_TRUE(clientBus().interface()->isServiceRegistered(kName).value());
    }

    // Lasts 60 seconds, the limit against which the seek and position cases below are worked out.
    static SongPtr song() {
        auto s = std::make_shared<Song>();
        s->trackName = QStringLiteral("First");
        s->path = QStringLiteral("/music/first.flac");
        s->trackDuration = 60000;
        return s;
    }

    // A current song, playing.
    void playing() {
        // The fields are set directly: nothing is announced and the host is not asked to start a
        // song, so the list of host calls stays free of it.
        p->currentSong = song();
        p->isPlayingValue = true;
        p->songStartedValue = true;
    }

    static inline channel::MessengerPair* pair = nullptr;
    static inline test::TempXdgHome* home = nullptr;
    static inline QByteArray oldHome;
    static inline QProcess* daemon = nullptr;
    // Kept after start-up because the last test opens a third connection to the same bus.
    static inline QString address;
    static inline int runs = 0;
    std::unique_ptr<test::FakeHost> host;
    // Borrowed from PlayerProvider and replaced with each SetUp; the fixture doesn't delete it.
    PlayerProviderLinux* p = nullptr;
    // Owned by the fixture through a plain pointer: stopService deletes it.
    MprisService* service = nullptr;
    QStringList console;
    int raised = 0, quitted = 0;
};

TEST_F(MprisServiceTest, IntrospectionListsTheThreeInterfacesAndTheStandardOnesOnce) {
    ASSERT_TRUE(startService());
    const QDBusMessage reply =
        call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const auto listed = parseIntrospection(reply.arguments().value(0).toString());

    for (const auto& [name, expected] : kExpected) {
        SCOPED_TRACE(name.toStdString());
        // An assertion, because at() below would throw for a name that is not listed.
        ASSERT_EQ(listed.count(name), 1u);
        const auto& [interface, times] = listed.at(name);
        EXPECT_EQ(times, 1);
        EXPECT_EQ(interface.properties, expected.properties);
        EXPECT_EQ(interface.methods, expected.methods);
        EXPECT_EQ(interface.signals_, expected.signals_);
    }
    // The properties interface answers through the service, yet is listed once, as Qt lists it.
    for (const QString& standard : {kProperties, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                    QStringLiteral("org.freedesktop.DBus.Peer")}) {
        ASSERT_EQ(listed.count(standard), 1u) << standard.toStdString();
        EXPECT_EQ(listed.at(standard).second, 1) << standard.toStdString();
    }
    // Three expected interfaces and three standard ones make six. A larger number would mean that
    // the object shows an interface nobody planned.
    EXPECT_EQ(listed.size(), kExpected.size() + 3);
}

TEST_F(MprisServiceTest, GetAllAndGetAnswerEveryPropertyInItsType) {
    ASSERT_TRUE(startService());
    for (const auto& [name, expected] : kExpected) {
        SCOPED_TRACE(name.toStdString());
        const QDBusMessage reply = getAll(name);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        const QVariantMap all = mapOf(reply);
        QStringList names;
        for (const auto& [property, typeAndAccess] : expected.properties) {
            names << property;
            SCOPED_TRACE(property.toStdString());
            // Takes the part before the blank: "a{sv} read" gives "a{sv}".
            const QString type = typeAndAccess.section(QLatin1Char(' '), 0, 0);
            EXPECT_EQ(signatureOf(all.value(property)), type);
            // Each property is fetched by Get as well, so that both ways of reading are held to
            // the same type.
            const QDBusMessage one = get(name, property);
            ASSERT_EQ(one.type(), QDBusMessage::ReplyMessage) << one.errorMessage().toStdString();
            EXPECT_EQ(signatureOf(valueOf(one)), type);
        }
        names.sort();
        // The whole list is compared, so a property too many in GetAll fails just like one that is
        // missing.
        EXPECT_EQ(QStringList(all.keys()), names);
    }

    // The values that are fixed, or follow the player and the hooks.
    const struct {
        QString interface, property;
        // These are the values before any song is chosen: the status is Stopped and CanPlay is
        // false, while CanControl is true regardless.
        QVariant value;
    } values[] = {
        {kRoot, QStringLiteral("Identity"), QStringLiteral("Harmora")},
        {kRoot, QStringLiteral("DesktopEntry"), QStringLiteral("org.harmora.Harmora")},
        {kRoot, QStringLiteral("CanQuit"), true},
        {kRoot, QStringLiteral("SupportedUriSchemes"), QStringList{QStringLiteral("file")}},
        {kPlayer, QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")},
        {kPlayer, QStringLiteral("LoopStatus"), QStringLiteral("None")},
        {kPlayer, QStringLiteral("Rate"), 1.0},
        {kPlayer, QStringLiteral("Volume"), 1.0},
        {kPlayer, QStringLiteral("Position"), qlonglong(0)},
        {kPlayer, QStringLiteral("CanPlay"), false},
        {kPlayer, QStringLiteral("CanControl"), true},
        {kTuning, QStringLiteral("Frequency"), 440},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.property.toStdString());
        EXPECT_EQ(valueOf(get(v.interface, v.property)), v.value);
    }
    // An array of integers arrives packed, so it is unpacked before it is compared with the
    // player's own table.
    EXPECT_EQ(qdbus_cast<QList<int>>(valueOf(get(kTuning, QStringLiteral("Frequencies")))),
              QList<int>(kFrequencies.begin(), kFrequencies.end()));

    // Names the object does not have.
    const struct {
        // The replies are fetched while the table is built. objectName is there because QObject
        // really has a property of that name, and it must not show through on the bus.
        QDBusMessage reply;
        QString error, text;
    } unknown[] = {
        {getAll(QStringLiteral("org.example.None")), QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
         QStringLiteral("No interface org.example.None")},
        {get(kPlayer, QStringLiteral("Colour")), QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
         QStringLiteral("No property Colour in org.mpris.MediaPlayer2.Player")},
        {get(kPlayer, QStringLiteral("objectName")), QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
         QStringLiteral("No property objectName in org.mpris.MediaPlayer2.Player")},
    };
    for (const auto& u : unknown) {
        EXPECT_EQ(u.reply.errorName(), u.error);
        EXPECT_EQ(u.reply.errorMessage(), u.text);
    }
}

// Position comes from the engine, whose answer arrives on this thread: the read must wait for it
// without holding up anything else.
TEST_F(MprisServiceTest, PositionIsReadFromTheEngineWhileOtherCallsAreAnswered) {
    // Holds the unanswered position questions, so the test decides when and how the engine
    // replies.
    QList<channel::MethodResult> asked;
    // Only trackPosition is held back. Other host calls succeed at once, so the player is not kept
    // waiting for them.
    host->script = [&](const test::FakeHost::Call& c, const channel::MethodResult& result) {
        if (c.method == QLatin1String("trackPosition")) asked << result;
        else result.success();
    };
    ASSERT_TRUE(startService());

    // The engine speaks in seconds and the bus in microseconds: 12.5 becomes 12500000, and -0.2 is
    // raised to 0.
    const auto answer = [](double seconds) {
        return [seconds](const channel::MethodResult& r) { r.success(seconds); };
    };
    const struct {
        const char* name;
        std::function<void(PlayerProviderLinux*)> state;
        std::function<void(const channel::MethodResult&)> engine;  // none: the engine is not asked
        qlonglong micros;
    } cases[] = {
        {"no song", [](PlayerProviderLinux*) {}, {}, 0},
        {"playing", [this](PlayerProviderLinux*) { playing(); }, answer(12.5), 12'500'000},
        {"paused with a seek waiting for the resume",
         [this](PlayerProviderLinux* pl) {
             playing();
             pl->isPlayingValue = false;
             pl->resumeSeconds = 30;
         },
         {},
         30'000'000},
        {"the engine gives no number", [this](PlayerProviderLinux*) { playing(); },
         [](const channel::MethodResult& r) { r.success(QStringLiteral("busy")); }, 0},
        {"the engine fails", [this](PlayerProviderLinux*) { playing(); },
         [](const channel::MethodResult& r) { r.error(QStringLiteral("ENGINE"), QStringLiteral("gone")); }, 0},
        {"the engine is behind the start", [this](PlayerProviderLinux*) { playing(); }, answer(-0.2), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One service and one player serve all the cases, so the state left by the previous case
        // is cleared first.
        p->currentSong.reset();
        p->isPlayingValue = p->songStartedValue = false;
        p->resumeSeconds = 0;
        c.state(p);
        asked.clear();

        QDBusMessage m = QDBusMessage::createMethodCall(kName, kPath, kProperties, QStringLiteral("Get"));
        m << kPlayer << QStringLiteral("Position");
        // Both reads are sent without waiting. Get and GetAll each have to ask the engine for the
        // position, which is why two questions are expected below.
        QDBusPendingCall one = clientBus().asyncCall(m);
        m = QDBusMessage::createMethodCall(kName, kPath, kProperties, QStringLiteral("GetAll"));
        m << kPlayer;
        QDBusPendingCall all = clientBus().asyncCall(m);
        // Answered while the engine has not answered the reads yet.
        EXPECT_EQ(valueOf(get(kPlayer, QStringLiteral("Volume"))), 1.0);

        if (c.engine) {
            ASSERT_TRUE(test::processEventsUntil([&] { return asked.size() == 2; }));
            // With the engine still silent, a finished call here would mean that a position was
            // sent without asking it.
            EXPECT_FALSE(one.isFinished());
            EXPECT_FALSE(all.isFinished());
            // The list is emptied before the answers go out, so a further question would show up
            // in it afterwards.
            for (const channel::MethodResult& r : std::exchange(asked, {})) c.engine(r);
        }
        ASSERT_TRUE(test::processEventsUntil([&] { return one.isFinished() && all.isFinished(); }));
        // For the cases without an engine answer this proves that the engine was not asked: the
        // paused one gets its 30 seconds from resumeSeconds.
        EXPECT_TRUE(asked.isEmpty());
        ASSERT_EQ(one.reply().type(), QDBusMessage::ReplyMessage) << one.reply().errorMessage().toStdString();
        EXPECT_EQ(valueOf(one.reply()), QVariant(c.micros));
        EXPECT_EQ(mapOf(all.reply()).value(QStringLiteral("Position")), QVariant(c.micros));
    }
}

// Position is where playback would resume. Paused, a seek past the end stops at the end of the
// song, a position past the end is ignored, a seek back before the start goes to the start (not
// to where the engine last stood), and Play resumes there. Playing, past the end is the next song.
TEST_F(MprisServiceTest, PositionIsWherePlaybackWouldResume) {
    host->replies.insert(QStringLiteral("trackPosition"), 45.0);  // where the engine last stood
    // The engine refuses to seek while paused and keeps reporting 45 seconds, so the positions
    // expected after a seek have to come from the player's own memory.
    host->replies.insert(QStringLiteral("seek"), QStringLiteral("not_playing"));
    ASSERT_TRUE(startService());
    auto queue = std::make_shared<Playlist>();
    queue->name = QStringLiteral("Mix");
    const SongPtr first = song();
    // A copy of the first song with another path; the path alone tells which of the two was
    // started.
    auto second = std::make_shared<Song>(*first);
    second->path = QStringLiteral("/music/second.flac");
    queue->songList->assign({first, second});
    p->currentPlaylist = queue;
    p->currentSong = first;
    p->songStartedValue = true;
    p->isPlayingValue = false;
    const auto position = [] { return valueOf(get(kPlayer, QStringLiteral("Position"))).toLongLong(); };
    const auto seek = [](qlonglong by) { return call(kPlayer, QStringLiteral("Seek"), {by}); };
    // Sends the id of the current song, so what is tested is the position and not a mismatch of
    // tracks.
    const auto setPosition = [this](qlonglong at) {
        return call(kPlayer, QStringLiteral("SetPosition"),
                    {QVariant::fromValue(mpris::trackIdOf(p->currentSong->path)), at});
    };
    // Waits for the total number of seeks since the call list was last cleared, and also until the
    // player has finished handling the latest one.
    const auto waitSeeks = [this](int n) {
        return test::processEventsUntil([&] { return host->count(QStringLiteral("seek")) >= n && !p->isSeeking; });
    };
    EXPECT_EQ(position(), 45'000'000);  // paused where the engine stands

    // 45 + 100 = 145 seconds, beyond the 60-second song, so it stops at 59.
    seek(100'000'000);
    ASSERT_TRUE(waitSeeks(1));
    EXPECT_EQ(position(), 59'000'000);  // the song's last whole second
    EXPECT_EQ(valueOf(get(kPlayer, QStringLiteral("PlaybackStatus"))).toString(), QStringLiteral("Paused"));
    EXPECT_TRUE(host->startedPaths().isEmpty());

    setPosition(600'000'000);
    // No event marks an ignored call, so the loop is given some turns before checking that the
    // position and the seek count are the same.
    settle();
    EXPECT_EQ(position(), 59'000'000);  // past the end: ignored
    EXPECT_EQ(host->count(QStringLiteral("seek")), 1);

    // The most negative offset there is; the result has to stop at 0.
    seek(std::numeric_limits<qlonglong>::min());
    ASSERT_TRUE(waitSeeks(2));
    EXPECT_EQ(position(), 0);

    // Cleared so that the resume and seek counts below start from zero.
    host->calls.clear();
    call(kPlayer, QStringLiteral("Play"));
    ASSERT_TRUE(test::processEventsUntil([&] { return host->count(QStringLiteral("resume")) == 1; }));
    // Lists the target, in seconds, of each seek the host was asked for since the last clear.
    const auto seeks = [&] {
        QList<qlonglong> at;
        for (const test::FakeHost::Call& c : host->calls)
            if (c.method == QLatin1String("seek")) at << c.args.value(QStringLiteral("seconds")).toLongLong();
        return at;
    };
    EXPECT_EQ(seeks(), QList<qlonglong>{0});  // resumed at the start, not at 45 s

    host->calls.clear();
    // The engine reports 45 seconds, and 45000000 plus this offset does not fit in 64 bits. It
    // must still count as past the end and, as the song now plays, start the second one.
    seek(std::numeric_limits<qlonglong>::max());
    ASSERT_TRUE(test::processEventsUntil([&] { return !host->startedPaths().isEmpty(); }));
    EXPECT_EQ(host->startedPaths(), QStringList{second->path});
}

TEST_F(MprisServiceTest, PropertiesChangedCarriesOnlyWhatChangedAndSeekedTheEnginesPosition) {
    ASSERT_TRUE(startService());
    SignalRecorder changes;
    subscribe(kProperties, QStringLiteral("PropertiesChanged"), changes);

    const auto busWrite = [](QString interface, QString name, QVariant value) {
        // Returns an action to run later, so the arguments are captured by value: the parameters
        // are gone by then.
        return [=](PlayerProviderLinux*) {
            const QDBusMessage reply = set(interface, name, value);
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        };
    };
    const struct {
        const char* name;
        std::function<void(PlayerProviderLinux*)> act;
        QString interface;
        QVariantMap values;       // what the signal must say
        QStringList alsoChanged;  // names whose values are not compared
    } steps[] = {
        {"the bar chooses repeat one",
         [](PlayerProviderLinux* pl) { pl->choosePlayMode(int(PlayMode::repeatOne)); },
         kPlayer,
         {{QStringLiteral("LoopStatus"), QStringLiteral("Track")}},
         {}},
        {"the bus writes LoopStatus",
         busWrite(kPlayer, QStringLiteral("LoopStatus"), QStringLiteral("Playlist")),
         kPlayer,
         {{QStringLiteral("LoopStatus"), QStringLiteral("Playlist")}},
         {}},
        {"the same mode again, then a volume",
         [](PlayerProviderLinux* pl) {
             // Choosing the current mode again must stay silent. If it sent a signal, that one
             // would be the message examined for this step, and it would not carry Volume alone.
             pl->choosePlayMode(int(pl->playMode));
             pl->setVolume(0.5);
         },
         kPlayer,
         {{QStringLiteral("Volume"), 0.5}},
         {}},
        {"the bus writes Volume",
         busWrite(kPlayer, QStringLiteral("Volume"), 0.25),
         kPlayer,
         {{QStringLiteral("Volume"), 0.25}},
         {}},
        {"the bar chooses 432 Hz",
         [](PlayerProviderLinux* pl) { pl->chooseFrequency(4); },
         kTuning,
         {{QStringLiteral("Frequency"), 432}},
         {}},
        {"the bus writes Frequency as an unsigned",
         busWrite(kTuning, QStringLiteral("Frequency"), 528u),
         kTuning,
         {{QStringLiteral("Frequency"), 528}},
         {}},
        {"the bus turns MatchSongTuning on",
         busWrite(kTuning, QStringLiteral("MatchSongTuning"), true),
         kTuning,
         {{QStringLiteral("MatchSongTuning"), true}},
         {}},
        {"a song becomes current",
         [](PlayerProviderLinux* pl) {
             // The song is current but not started, so the status remains Stopped and is not among
             // the changes.
             pl->currentSong = song();
             pl->notify();
         },
         kPlayer,
         {{QStringLiteral("CanGoNext"), true},
          {QStringLiteral("CanGoPrevious"), true},
          {QStringLiteral("CanPlay"), true},
          {QStringLiteral("CanPause"), true},
          {QStringLiteral("CanSeek"), true}},
         {QStringLiteral("Metadata")}},
        {"it plays: Position moves, and is never announced",
         [](PlayerProviderLinux* pl) {
             // Setting the fields announces nothing by itself; notify() makes the service look for
             // differences.
             pl->isPlayingValue = pl->songStartedValue = true;
             pl->notify();
         },
         kPlayer,
         {{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}},
         {}},
    };
    // The steps build on each other: each signal holds the difference from the state the previous
    // step left, so their order matters.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype before = changes.messages.size();
        step.act(p);
        ASSERT_TRUE(test::processEventsUntil([&] { return changes.messages.size() > before; }));
        // The first message after the step began is the one examined; the total after the loop
        // accounts for further ones.
        const QVariantList args = changes.messages.at(before).arguments();
        // The standard signal has three arguments: the interface, the changed values and the names
        // of properties that changed without a value.
        ASSERT_EQ(args.size(), 3);
        EXPECT_EQ(args[0].toString(), step.interface);
        const QVariantMap changed = qdbus_cast<QVariantMap>(args[1]);
        QStringList names = step.values.keys() + step.alsoChanged;
        names.sort();
        EXPECT_EQ(QStringList(changed.keys()), names);
        for (auto it = step.values.cbegin(); it != step.values.cend(); ++it)
            EXPECT_EQ(changed.value(it.key()), it.value()) << it.key().toStdString();
        // No name may be listed without its value, which would force clients to ask again.
        EXPECT_EQ(qdbus_cast<QStringList>(args[2]), QStringList());
    }
    // One signal for each step and no more, so a change is neither repeated nor split in two.
    EXPECT_EQ(changes.messages.size(), qsizetype(std::size(steps)));

    // A position set on the bus is sought, then announced as the engine then reports it.
    SignalRecorder seeked;
    subscribe(kPlayer, QStringLiteral("Seeked"), seeked);
    // The engine now reports 30 seconds, so the signal must say 30000000.
    host->replies.insert(QStringLiteral("trackPosition"), 30.0);
    const QDBusMessage reply =
        call(kPlayer, QStringLiteral("SetPosition"),
             {QVariant::fromValue(mpris::trackIdOf(p->currentSong->path)), qlonglong(30'000'000)});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(test::processEventsUntil([&] { return !seeked.messages.isEmpty(); }));
    EXPECT_EQ(seeked.messages[0].arguments(), QVariantList{qlonglong(30'000'000)});
    EXPECT_EQ(host->count(QStringLiteral("seek")), 1);
}

TEST_F(MprisServiceTest, RefusedWritesAndCallsChangeNothing) {
    ASSERT_TRUE(startService());
    playing();  // so that a write or call taken by mistake would pause, seek or tune
    // A mode other than the default, so that a refused write which still reset it would be
    // noticed.
    p->playMode = PlayMode::repeatOne;
    settle();
    // From here on the host's list must stay empty, since start-up calls have been let through and
    // removed.
    host->calls.clear();

    const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    const QString readOnly = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
    const QString unknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
    // Built from the same function as the player's list, so the expected text follows when the
    // list changes.
    const QString frequencies = QStringLiteral("Frequency is one of ") + QString::fromStdString(frequencyListText());
    const struct {
        // An unknown interface gives UnknownProperty when written, unlike GetAll, which answers
        // UnknownInterface.
        QString interface, name;
        QVariant value;
        QString error, text;
    } writes[] = {
        {kPlayer, "LoopStatus", QStringLiteral("Sometimes"), invalidArgs, "LoopStatus is None, Track or Playlist"},
        {kPlayer, "LoopStatus", true, invalidArgs, "LoopStatus takes a value of type s"},
        {kPlayer, "Shuffle", QStringLiteral("yes"), invalidArgs, "Shuffle takes a value of type b"},
        {kPlayer, "Volume", std::nan(""), invalidArgs, "Volume must be a number"},
        {kPlayer, "Volume", QStringLiteral("0.5"), invalidArgs, "Volume takes a value of type d"},
        {kPlayer, "Rate", 2.0, invalidArgs, "Rate is fixed at 1.0"},
        {kPlayer, "Rate", 0, invalidArgs, "Rate takes a value of type d"},  // 0.0 would pause
        {kPlayer, "PlaybackStatus", QStringLiteral("Paused"), readOnly, "PlaybackStatus is read-only"},
        {kPlayer, "Position", qlonglong(0), readOnly, "Position is read-only"},
        {kPlayer, "objectName", QStringLiteral("x"), unknownProperty,
         "No property objectName in org.mpris.MediaPlayer2.Player"},
        {kRoot, "Identity", QStringLiteral("Other"), readOnly, "Identity is read-only"},
        {kTuning, "Frequency", 433, invalidArgs, frequencies},
        {kTuning, "Frequency", QStringLiteral("432"), invalidArgs, "Frequency takes a value of type i"},
        {kTuning, "Frequency", 432.0, invalidArgs, "Frequency takes a value of type i"},
        {kTuning, "Frequency", (qulonglong(1) << 32) + 432, invalidArgs, frequencies},  // 432 once cut to 32 bits
        {kTuning, "Frequency", std::numeric_limits<qulonglong>::max(), invalidArgs,
         "Frequency takes a value of type i"},
        {kTuning, "MatchSongTuning", QStringLiteral("yes"), invalidArgs, "MatchSongTuning takes a value of type b"},
        {kTuning, "SongReference", 440.0, readOnly, "SongReference is read-only"},
        {"org.example.None", "Frequency", 432, unknownProperty, "No property Frequency in org.example.None"},
    };
    const auto unchanged = [&] {
        EXPECT_EQ(p->playMode, PlayMode::repeatOne);
        EXPECT_EQ(p->volume, 1.0);
        // Index 5 is 440 Hz, the default tuning; index 4 would be 432 Hz.
        EXPECT_EQ(p->frequencyIndexValue, 5);
        EXPECT_TRUE(p->isPlayingValue);
        // Nothing at all may have reached the host, which covers a pause or a seek that the fields
        // above would not show.
        EXPECT_EQ(host->methods(), QStringList());
    };
    for (const auto& w : writes) {
        SCOPED_TRACE((w.interface + QLatin1Char('.') + w.name + QLatin1Char(' ') + w.value.toString()).toStdString());
        const QDBusMessage reply = set(w.interface, w.name, w.value);
        EXPECT_EQ(reply.errorName(), w.error);
        EXPECT_EQ(reply.errorMessage(), w.text);
        // An action started by mistake could reach the host only later, so the loop is turned
        // before looking.
        settle();
        unchanged();
    }

    // Calls of the wrong form are refused before they reach the player.
    const struct {
        const char* member;
        QVariantList arguments;
        QString error, text;  // none: only refused
    } calls[] = {
        {"OpenUri",
         {QStringLiteral("file:///etc/passwd")},
         "org.freedesktop.DBus.Error.NotSupported",
         "Can't open \"passwd\": it is not a supported audio file."},
        {"PlayPause", {1}, {}, {}},
        {"Seek", {QStringLiteral("ten")}, {}, {}},
        {"SetPosition", {qlonglong(1000)}, {}, {}},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.member);
        const QDBusMessage reply = call(kPlayer, QString::fromLatin1(c.member), c.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        // The cases without an expected error have the wrong number or type of arguments. For
        // those the refusal alone is checked, not its name or wording.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(reply.errorName(), c.error);
            EXPECT_EQ(reply.errorMessage(), c.text);
        }
        settle();
        unchanged();
    }
}

TEST_F(MprisServiceTest, WindowHooksAreRaiseQuitAndTheirCapabilities) {
    const struct {
        const char* name;
        bool raise, quit;
    } cases[] = {{"both", true, true}, {"raise only", true, false}, {"none", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hooks count into the fixture, which lives through all three cases, so each starts
        // again from zero.
        raised = quitted = 0;
        ASSERT_TRUE(startService(countingHooks(c.raise, c.quit)));
        EXPECT_EQ(valueOf(get(kRoot, QStringLiteral("CanRaise"))), c.raise);
        EXPECT_EQ(valueOf(get(kRoot, QStringLiteral("CanQuit"))), c.quit);
        for (const char* member : {"Raise", "Quit"}) {
            const QDBusMessage reply = call(kRoot, QString::fromLatin1(member));
            // Without its hook the method still answers normally and just does nothing.
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << member;
        }
        EXPECT_EQ(raised, int(c.raise));
        EXPECT_EQ(quitted, int(c.quit));
        // The path and the name have to be free again before the next case starts a service on the
        // same connection.
        stopService();
    }
}

TEST_F(MprisServiceTest, StartIsNothingButAConsoleLineWithoutTheBusThePathOrTheName) {
    ASSERT_TRUE(startService());
    // A name belongs to a connection, so finding it taken needs another one. The path is still
    // free there, which lets start get as far as claiming the name.
    const QDBusConnection other = QDBusConnection::connectToBus(address, kOtherConnection);
    const struct {
        const char* name;
        QDBusConnection bus;
        QString line;
    } cases[] = {
        {"no bus", QDBusConnection(QStringLiteral("mpris-test-none")), "Media controls: no session bus"},
        {"the path exported on that connection", serviceBus(), "Media controls: cannot export /org/mpris/MediaPlayer2"},
        {"the name held by another connection", other,
         "Media controls: the name org.mpris.MediaPlayer2.harmora is taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console.clear();
        // The first service stays in place throughout and holds both the path and the name that
        // these attempts run into.
        EXPECT_EQ(MprisService::start(c.bus, countingHooks()), nullptr);
        // Exactly one line: start must stop at the first obstacle and not report the later ones as
        // well.
        EXPECT_EQ(console, QStringList{c.line});
    }
    EXPECT_EQ(other.objectRegisteredAt(kPath), nullptr) << "the object is taken back with the name";
    EXPECT_EQ(valueOf(get(kRoot, QStringLiteral("Identity"))), QStringLiteral("Harmora"))
        << "the first one still answers";
    // This connection was opened by this test alone, and the suite's teardown doesn't close it.
    QDBusConnection::disconnectFromBus(kOtherConnection);
}

}  // namespace

#include "mpris_service_test.moc"
