/*
 * Carries out playback calls from the player channel and looks after the window's place on the
 * screen. A call goes through handleCall and dispatch to a handler that works on the shared
 * engine, player, mixer and pitch unit and answers through its result. Loading a song opens the
 * file on a worker thread, and calls arriving meanwhile queue until finishOpening releases them in
 * order. The playerInterrupted_ flag links the handlers to the player's completion callback, so
 * stopping or seeking isn't reported as the end of a song. awake creates the channel and so comes
 * before any call.
 */
#include "main_window.h"

#include "platform/file_names.h"

#include "audio/analysis/tuning_estimate.h"
#include "catalogue/deezer_catalogue.h"
#include "platform/settings.h"
#include "platform/console.h"
#include "platform/window_geometry.h"
#include "register_plugins.h"
#include "worker_pool.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <charconv>
#include <cmath>

namespace harmora::host {

using channel::MethodCall;
using channel::MethodResult;
namespace {

// The environment and the setting are read once, on the first call; a later change to either goes
// unnoticed. setOutputChoice overwrites the stored text through the returned reference.
std::string& outputChoiceStorage() {
    static std::string choice = [] {
        const QByteArray env = qgetenv("HARMORA_AUDIO_OUTPUT");
        // A variable set to nothing counts as unset, so the setting is asked next and "sdl" is the
        // last resort.
        if (!env.isEmpty()) return env.toStdString();
        return appSetting(QStringLiteral("audioOutput"), QStringLiteral("sdl")).toStdString();
    }();
    return choice;
}

// Empty until setOutputFactory fills it, and an empty function tests false in
// makeConfiguredOutput.
std::function<std::unique_ptr<audio::AudioOutput>()>& outputFactory() {
    static std::function<std::unique_ptr<audio::AudioOutput>()> factory;
    return factory;
}

// Called while audioEngine() builds its one engine. A factory wins over every choice, and what it
// returns is used as it is.
std::unique_ptr<audio::AudioOutput> makeConfiguredOutput() {
    if (outputFactory()) return outputFactory()();
    // rfind from position 0 tests the prefix only. For "null:4" the text after those five
    // characters is "4", so the speed is 4.0.
    const std::string choice = outputChoiceStorage();
    // "null:SPEED" runs the null output on a faster clock (tests).
    if (choice.rfind("null:", 0) == 0) return audio::makeNullOutput(std::atof(choice.c_str() + 5));
    // "manual": no output at all; the owner pulls the graph itself (tests step a virtual clock).
    if (choice == "manual") return nullptr;
    // A choice that makeOutput refuses with an AudioError costs a console line, not the start of
    // the program: the SDL output takes its place.
    try {
        return audio::makeOutput(choice);
    } catch (const audio::AudioError& e) {
        consolePrint(QString::fromStdString(e.what()) + QStringLiteral("; using the sound device"));
        return audio::makeSdlOutput();
    }
}

// Argument helpers: the arguments must be a map holding `key` with a value of the stated type.
std::optional<QString> textArg(const QVariant& args, const char* key) {
    if (args.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = args.toMap();
    const auto it = map.constFind(QString::fromLatin1(key));
    // A value of another type is refused instead of converted, so the caller treats it like a
    // missing one. An empty text passes.
    if (it == map.cend() || it->typeId() != QMetaType::QString) return std::nullopt;
    return it->toString();
}

std::optional<double> numberArg(const QVariant& args, const char* key) {
    if (args.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = args.toMap();
    const auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.cend()) return std::nullopt;
    // QVariant would also turn true into 1.0 and the text "3" into 3.0; listing the types keeps
    // those out. NaN and infinity are doubles and do pass, which is why the callers test isfinite.
    switch (it->typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
        return it->toDouble();
    default:
        return std::nullopt;
    }
}

// Shortest decimal text that reads back as the same 32-bit float, with ".0" for whole values.
QString floatText(float v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the text's end has to come from res.ptr.
    std::string s(buf, res.ptr);
    // 100 is written as "100" and becomes "100.0", while "12.5" has its point and "1e+10" its e
    // and both stay. The letters i and n keep "inf" and "nan" from gaining a ".0".
    if (s.find_first_of(".eEIinN") == std::string::npos) s += ".0";
    return QString::fromStdString(s);
}

// Files for playing open here, one at a time, so a slow probe never blocks the window.
QThreadPool& openerPool() {
    // The pool is never deleted, so no static destructor has to wait for its thread when the
    // process ends.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // With a single thread, files open in the order they were asked for. The negative expiry
        // keeps that thread alive between songs.
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// The library's songs are measured one at a time at the lowest nice level, beside the music; a song
// about to play goes to the utility pool instead and never waits behind them.
QThreadPool& tuningPool() {
    static QThreadPool* pool = newWorkerPool(1, QThread::LowestPriority);
    return *pool;
}

// Serves audioDuration and the estimates marked soon, which therefore wait neither for the
// library's measurements nor for a file being opened to play.
QThreadPool& utilityPool() {
    static QThreadPool* pool = newWorkerPool(2, QThread::LowPriority);
    return *pool;
}

}  // namespace

// Takes effect only before the first use of audioEngine(), which picks its output once and keeps
// it.
void MainWindow::setOutputChoice(const std::string& choice) { outputChoiceStorage() = choice; }
// Handing over an empty function removes the factory again, and the stored choice decides.
void MainWindow::setOutputFactory(std::function<std::unique_ptr<audio::AudioOutput>()> factory) {
    outputFactory() = std::move(factory);
}
// Gives the stored choice, which may differ from the output in use when a factory or the SDL
// fallback supplied it.
std::string MainWindow::outputChoice() { return outputChoiceStorage(); }

audio::AudioEngine& MainWindow::audioEngine() {
    // The nodes first: statics die in reverse order, so the engine (and its output thread) goes
    // before the nodes it renders.
    playerNode();
    mixerNode();
    pitchLocal();
    static audio::AudioEngine engine(makeConfiguredOutput());
    return engine;
}
audio::PlayerNode& MainWindow::playerNode() {
    static audio::PlayerNode node;
    return node;
}
audio::MixerNode& MainWindow::mixerNode() {
    static audio::MixerNode mixer;
    return mixer;
}
audio::TimePitchUnit& MainWindow::pitchLocal() {
    static audio::TimePitchUnit unit;
    return unit;
}

// Leaves the window hidden and without a channel: awake adds the channel, and showPlaced replaces
// the size set here with the placement it works out. The Deezer catalogue serves until
// setCatalogue puts another in its place.
MainWindow::MainWindow(channel::BinaryMessenger& messenger, QWindow* parent)
    : QQuickView(parent), messenger_(messenger), catalogue_(std::make_unique<catalogue::DeezerCatalogue>()) {
    setResizeMode(QQuickView::SizeRootObjectToView);
    resize(kPreferredWindowSize);
    setMinimumSize(kMinimumWindowSize);
    // Moves and resizes come in bursts while the listener drags; the file is written once after.
    placementSave_.setSingleShot(true);
    placementSave_.setInterval(1000);
    connect(&placementSave_, &QTimer::timeout, this, &MainWindow::savePlacement);
}

void MainWindow::showPlaced() {
    QList<QRect> screens;
    // The primary screen goes in first because the minimum size below is taken from the first
    // entry; the loop then skips it so that it isn't listed twice.
    if (QScreen* primary = QGuiApplication::primaryScreen()) screens << primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen()) screens << screen->availableGeometry();
    const WindowPlacement placement = placeWindow(screens, readWindowPlacement());
    // first() must not be called on an empty list, so without any screen the fixed minimum stays.
    setMinimumSize(screens.isEmpty() ? kMinimumWindowSize : minimumWindowSize(screens.first()));
    setGeometry(placement.geometry);
    // Noted before maximising, so that a window closed while still maximised is saved with its
    // ordinary rectangle.
    normalGeometry_ = placement.geometry;
    if (placement.maximized) showMaximized();
    else show();
    // Set and connected only after showing: changes signalled up to here come from the set-up, not
    // from the listener, and must not start a save.
    placed_ = true;
    for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(this, signal, this, &MainWindow::notePlacement);
    connect(this, &QWindow::windowStateChanged, this, &MainWindow::notePlacement);
}

void MainWindow::notePlacement() {
    // A maximised, minimised or hidden window leaves the last ordinary rectangle untouched. The
    // save still starts below, because the maximised state is stored too.
    if (windowStates() == Qt::WindowNoState && isVisible()) normalGeometry_ = geometry();
    // Starting a running timer begins its interval again, so the write waits until no change has
    // come for 1000 ms.
    placementSave_.start();
}

void MainWindow::savePlacement() {
    // When hideEvent calls directly, a write may still be pending; this one covers it.
    placementSave_.stop();
    // A window hidden before showPlaced has run has no placement of the listener's to keep.
    if (!placed_ || !normalGeometry_.isValid()) return;
    // The callers are a timer and an event handler, and Qt expects no exception to leave either. A
    // failed write costs only the remembered placement.
    try {
        writeWindowPlacement({normalGeometry_, bool(windowStates() & Qt::WindowMaximized)});
    } catch (const std::exception& e) {
        consolePrint(QStringLiteral("Failed to keep the window's size: ") + QString::fromUtf8(e.what()));
    }
}

void MainWindow::hideEvent(QHideEvent* event) {
    // The window hides once for good on close: the last size is written then.
    savePlacement();
    QQuickView::hideEvent(event);
}

MainWindow::~MainWindow() {
    // Detached first, so that no call arrives while the rest is being taken down. The channel is
    // null when awake never ran.
    if (playerChannel_) playerChannel_->setMethodCallHandler({});
    cancelExports();
    // A song being measured is finished (a few tens of milliseconds); the rest are dropped.
    tuningPool().clear();
    tuningPool().waitForDone();
}

void MainWindow::awake(PluginRegistry& registry) {
    const QString name = QGuiApplication::applicationDisplayName();
    if (!name.isEmpty()) setTitle(name);

    // The nodes live for the whole process; the engine is neither connected nor started here.
    audio::AudioEngine& engine = audioEngine();
    engine.attach(playerNode(), mixerNode(), pitchLocal());
    // Host settings: "audioQuality" is "best" (default) or "balanced" for weak machines;
    // "peakLimiter": false lets retuned peaks through unlimited.
    const QJsonObject settings = appSettings();
    // An entry that is absent or not text reads as "best"; in the same way a peakLimiter that
    // isn't a boolean leaves the limiter on.
    engine.setQuality(audio::TimePitchUnit::parseQuality(
        settings.value(QStringLiteral("audioQuality")).toString(QStringLiteral("best")).toStdString()));
    pitchLocal().setLimiterEnabled(settings.value(QStringLiteral("peakLimiter")).toBool(true));

    // The engine is static and outlives the window, so its handler holds a QPointer and does
    // nothing once the window is gone.
    engine.setConfigurationChangeHandler([self = QPointer<MainWindow>(this)] {
        if (self) self->handleEngineConfigurationChange();
    });
    connect(&devicePoll_, &QTimer::timeout, this, [] { audioEngine().pollDevice(); });
    devicePoll_.start(500);

    // Opened only after the engine and its nodes are set up, so the first call already finds them
    // attached.
    playerChannel_ = std::make_unique<channel::MethodChannel>(messenger_, QStringLiteral("org.harmora.player"));
    playerChannel_->setMethodCallHandler(
        [self = QPointer<MainWindow>(this)](const MethodCall& call, const MethodResult& result) {
            if (!self) return;  // the window is gone: no reply at all
            self->handleCall(call, result);
        });

    RegisterGeneratedPlugins(registry, this);
}

// Every method waits while a file opens, even a pause. A pause sent right after playWithLocalPath
// therefore acts on the new song and not on the old one.
void MainWindow::handleCall(const MethodCall& call, const MethodResult& result) {
    if (opening_) {
        waiting_.emplace_back(call, result);
        return;
    }
    dispatch(call, result);
}

void MainWindow::finishOpening() {
    opening_ = false;
    // A waiting call may open a file itself, which sets opening_ again and ends the loop. With
    // pause, setSource and seek waiting, the first two are dispatched and seek stays until the new
    // file is open.
    while (!opening_ && !waiting_.empty()) {
        auto [call, result] = std::move(waiting_.front());
        // Removed before it is dispatched: if the call sets opening_, the next round must not find
        // it at the front again.
        waiting_.pop_front();
        dispatch(call, result);
    }
}

void MainWindow::openThen(const QString& path,
                          std::function<void(std::shared_ptr<audio::AudioFile>, const std::string&)> then) {
    // Set on the main thread before the job is queued, so the very next call already waits.
    opening_ = true;
    openerPool().start([p = platform::pathToBytes(path).toStdString(), self = QPointer<MainWindow>(this),
                        then = std::move(then)]() mutable {
        std::shared_ptr<audio::AudioFile> file;
        std::string error;
        // An AudioError can't cross to the main thread by itself; it travels as text beside a null
        // file, and `then` tells failure by that null.
        try {
            file = audio::AudioFile::open(p);
        } catch (const audio::AudioError& e) {
            error = e.what();
        }
        // Addressed to the application, not the window, because the window may be gone by then.
        // self is tested on the main thread, so the window can't disappear between the test and
        // its use.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, file = std::move(file), error = std::move(error), then = std::move(then)] {
                if (!self) return;  // the window is gone: no reply at all
                // Runs before finishOpening, so this call's reply precedes those of the calls that
                // waited.
                then(file, error);
                self->finishOpening();
            },
            Qt::QueuedConnection);
    });
}

// A name not listed here is offered to the catalogue and then to the exports. Each returns false
// for a name that isn't its own, and only after both is notImplemented sent.
void MainWindow::dispatch(const MethodCall& call, const MethodResult& result) {
    const QString& m = call.method;
    if (m == QLatin1String("playWithLocalPath")) playWithLocalPath(call, result);
    else if (m == QLatin1String("setSource")) setSource(call, result);
    else if (m == QLatin1String("audioDuration")) audioDuration(call, result);
    else if (m == QLatin1String("estimateTuning")) estimateTuning(call, result);
    else if (m == QLatin1String("pause")) pause(result);
    else if (m == QLatin1String("resume")) resume(result);
    else if (m == QLatin1String("stop")) stop(result);
    else if (m == QLatin1String("setVolume")) setVolume(call, result);
    else if (m == QLatin1String("setPitch")) setPitch(call, result);
    else if (m == QLatin1String("trackPosition")) trackPosition(result);
    else if (m == QLatin1String("seek")) seek(call, result);
    else if (!handleCatalogueCall(call, result) && !handleExportCall(call, result)) result.notImplemented();
}

void MainWindow::configureEngineIfNeeded(const audio::AudioFormat& format) {
    // Reconnecting stops the engine, so a song of the same shape as the last keeps the existing
    // connections.
    if (engineConfigured_ && currentFormat_ && currentFormat_->sameShape(format)) return;
    audio::AudioEngine& engine = audioEngine();
    engine.stop();
    engine.disconnectAll();
    engine.connect(format);
    // trackPosition and seek convert between frames and seconds with this format's sample rate.
    currentFormat_ = format;
    engineConfigured_ = true;
}

// A failed start isn't reported to the caller, so callers ask isRunning() before they play the
// node. The single retry after 300 ms starts the engine only and is dropped if the window goes
// first.
void MainWindow::startEngineIfNeeded() {
    audio::AudioEngine& engine = audioEngine();
    if (engine.isRunning()) return;
    try {
        engine.start();
    } catch (const audio::AudioError& e) {
        consolePrint(QStringLiteral("Error starting audio engine: ") + QString::fromUtf8(e.what()));
        QTimer::singleShot(300, this, [] {
            try {
                audioEngine().start();
            } catch (const audio::AudioError& again) {
                consolePrint(QStringLiteral("Retry failed starting audio engine: ") + QString::fromUtf8(again.what()));
            }
        });
    }
}

audio::PlayerNode::CompletionHandler MainWindow::endHandler() {
    // Runs on the player's completion thread: reads the flag only, then hops to the main thread.
    return [flag = playerInterrupted_, self = QPointer<MainWindow>(this)] {
        // Handlers raise the flag before they stop the node, so a completion seen meanwhile isn't
        // taken for the song's natural end.
        if (flag->load()) return;
        // songEnded uses startTime_ and the channel, which belong to the main thread, so the work
        // is posted there and self is tested there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->songEnded();
            },
            Qt::QueuedConnection);
    };
}

void MainWindow::songEnded() {
    // The offset of an earlier seek would otherwise be added to the next positions.
    startTime_ = 0.0f;
    if (playerChannel_) playerChannel_->invokeMethod(QStringLiteral("songEnded"), QVariant());
}

void MainWindow::handleEngineConfigurationChange() {
    // Before a first song is loaded there is no format to connect and nothing to start.
    if (!currentFormat_) return;
    configureEngineIfNeeded(*currentFormat_);
    startEngineIfNeeded();
}

void MainWindow::playWithLocalPath(const MethodCall& call, const MethodResult& result) {
    const auto path = textArg(call.arguments, "path");
    if (!path) return result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Missing path"));
    // Raised before stop(), and left up while the new file opens, so the old song's completion
    // isn't sent as an end.
    playerInterrupted_->store(true);
    playerNode().stop();
    // A plain `this` is enough, since openThen runs the continuation only while the window exists.
    openThen(*path, [this, result](std::shared_ptr<audio::AudioFile> file, const std::string& error) {
        // A file that won't open is answered as a success holding the text "error"; otherwise the
        // reply is a boolean saying whether the node plays.
        if (!file) {
            consolePrint(QStringLiteral("Error playing audio file: ") + QString::fromStdString(error));
            return result.success(QStringLiteral("error"));
        }
        audioFile_ = file;
        songFormat_ = file->processingFormat();
        configureEngineIfNeeded(*songFormat_);
        startEngineIfNeeded();
        playerNode().scheduleFile(file, endHandler());
        // A node cannot run on a stopped engine; it stays scheduled and a later resume starts it.
        if (audioEngine().isRunning()) playerNode().play();
        startTime_ = 0.0f;
        playerInterrupted_->store(false);
        result.success(playerNode().isPlaying());
    });
}

// Prepares the engine without scheduling or starting anything. The engine stops only if the new
// format has another shape.
void MainWindow::setSource(const MethodCall& call, const MethodResult& result) {
    const auto path = textArg(call.arguments, "path");
    if (!path) return result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Missing path"));
    openThen(*path, [this, result](std::shared_ptr<audio::AudioFile> file, const std::string& error) {
        if (!file) {
            consolePrint(QStringLiteral("Error pre-loading audio file: ") + QString::fromStdString(error));
            return result.success(false);
        }
        audioFile_ = file;
        songFormat_ = file->processingFormat();
        configureEngineIfNeeded(*songFormat_);
        result.success(true);
    });
}

void MainWindow::estimateTuning(const MethodCall& call, const MethodResult& result) {
    const auto path = textArg(call.arguments, "path");
    if (!path) return result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Missing path"));
    // Without a number the default length applies; 0.1 is raised to 0.5 and 600 lowered to 120.
    const double seconds = std::clamp(numberArg(call.arguments, "seconds").value_or(audio::kTuningSeconds), 0.5, 120.0);
    const bool soon = call.arguments.toMap().value(QStringLiteral("soon")).toBool();
    (soon ? utilityPool() : tuningPool()).start([p = platform::pathToBytes(*path).toStdString(), seconds, soon, result] {
        if (!soon) yieldToEverythingElse();
        QVariantMap reply;
        try {
            const audio::TuningEstimate e = audio::estimateFileTuning(p, seconds);
            // known separates an undecided song from one exactly in tune, as both carry 0.0 cents.
            reply.insert(QStringLiteral("known"), e.cents.has_value());
            reply.insert(QStringLiteral("cents"), e.cents.value_or(0.0));
            reply.insert(QStringLiteral("confidence"), e.confidence);
        } catch (const audio::AudioError& e) {
            reply.insert(QStringLiteral("error"), QString::fromUtf8(e.what()));
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [result, reply] { result.success(reply); }, Qt::QueuedConnection);
    });
}

void MainWindow::audioDuration(const MethodCall& call, const MethodResult& result) {
    const auto path = textArg(call.arguments, "path");
    // A missing path and an unreadable file both answer 0.0 rather than an error.
    if (!path) return result.success(0.0);
    utilityPool().start([p = platform::pathToBytes(*path).toStdString(), result] {
        double seconds = 0.0;
        try {
            seconds = audio::AudioFile::open(p)->durationSeconds();
        } catch (const audio::AudioError&) {}
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [result, seconds] { result.success(seconds); }, Qt::QueuedConnection);
    });
}

void MainWindow::pause(const MethodResult& result) {
    playerInterrupted_->store(true);
    playerNode().pause();
    result.success(QStringLiteral("paused"));
}

void MainWindow::resume(const MethodResult& result) {
    startEngineIfNeeded();
    // The engine may be off after stop() or a failed start, and the node can run only on a running
    // one.
    if (audioEngine().isRunning()) playerNode().play();
    playerInterrupted_->store(false);
    result.success(QStringLiteral("playing"));
}

void MainWindow::stop(const MethodResult& result) {
    playerInterrupted_->store(true);
    playerNode().stop();
    if (audioEngine().isRunning()) audioEngine().stop();
    startTime_ = 0.0f;
    result.success(QStringLiteral("stopped"));
}

void MainWindow::setVolume(const MethodCall& call, const MethodResult& result) {
    const auto volume = numberArg(call.arguments, "volume");
    // NaN would reach every sample of the render callback; a negative gain only inverts the wave.
    if (!volume || !std::isfinite(*volume))
        return result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Missing volume"));
    // Only the lower end is bounded: -0.5 becomes 0, while 1.5 goes through.
    mixerNode().setOutputVolume(float(std::max(0.0, *volume)));
    result.success(QStringLiteral("ok"));
}

void MainWindow::setPitch(const MethodCall& call, const MethodResult& result) {
    const auto pitch = numberArg(call.arguments, "pitch");
    // A non-finite pitch is as unusable as a missing one; finite ones are clamped to the unit's
    // range, and the reply says what the unit then holds.
    if (!pitch || !std::isfinite(*pitch))
        return result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Missing pitch"));
    playerInterrupted_->store(true);
    const double limit = audio::TimePitchUnit::kMaxCents;
    pitchLocal().setPitch(float(std::clamp(*pitch, -limit, limit)));
    // Read back after clamping, so a request beyond kMaxCents is answered with the limit.
    result.success(floatText(pitchLocal().pitch()));
    playerInterrupted_->store(false);
}

void MainWindow::trackPosition(const MethodResult& result) {
    const auto renderTime = audioEngine().lastRenderSampleTime();
    if (!renderTime) return result.success(0.0);
    const auto playerTime = playerNode().playerSampleTime();
    if (!playerTime || !currentFormat_) return result.success(0.0);
    // The node's count leaves out the seek. After a seek to 60 s, 441000 frames at 44100 Hz give
    // 10 + 60 = 70 s.
    const float position = float(*playerTime) / float(currentFormat_->sampleRate) + startTime_;
    result.success(double(position));
}

void MainWindow::seek(const MethodCall& call, const MethodResult& result) {
    const auto seconds = numberArg(call.arguments, "seconds");
    if (!seconds || !std::isfinite(*seconds))
        return result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Missing seconds"));
    const double at = std::max(0.0, *seconds);
    // This and the next refusals are answered as successes with a text naming the reason, and
    // change nothing.
    if (!playerNode().isPlaying()) return result.success(QStringLiteral("not_playing"));
    if (!audioEngine().lastRenderSampleTime() || !playerNode().playerSampleTime() || !currentFormat_)
        return result.success(QStringLiteral("no_player_time"));
    if (!audioFile_) return result.success(QStringLiteral("no_audio_file"));
    playerInterrupted_->store(true);
    const auto startFrame = int64_t(currentFormat_->sampleRate * at);
    const int64_t framesToPlay = audioFile_->length() - startFrame;
    // At 44100 Hz, 30 s is frame 1323000; a file of 1323500 frames leaves 500, which counts as the
    // end. Seeking past the end gives a negative number and lands here too.
    if (framesToPlay <= 1000) {
        playerInterrupted_->store(false);
        result.success(QStringLiteral("frames to play below 1000"));
        // Posted, so the reply above goes out before the songEnded call.
        QTimer::singleShot(0, this, &MainWindow::songEnded);
        return;
    }
    // The old schedule is cleared before the segment is added; the raised flag keeps its
    // completion quiet.
    playerNode().stop();
    playerNode().scheduleSegment(audioFile_, startFrame, framesToPlay, endHandler());
    playerNode().play();
    startTime_ = float(at);
    playerInterrupted_->store(false);
    result.success(QStringLiteral("PlayAt Done"));
}

}  // namespace harmora::host
