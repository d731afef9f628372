#pragma once
// The one main window: holds the UI engine, the process-wide audio objects and the host end of
// the player channel. Every channel method runs on the main thread.
#include "audio/audio_engine.h"
#include "catalogue/catalogue.h"
#include "channel/method_channel.h"
#include "platform/plugin_registry.h"

#include <QPointer>
#include <QQuickView>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace harmora::host {

class MainWindow : public QQuickView {
    Q_OBJECT
public:
    // `messenger` is the host end of the in-process channel; it must outlive the window.
    explicit MainWindow(channel::BinaryMessenger& messenger, QWindow* parent = nullptr);
    ~MainWindow() override;

    // The window's set-up, once: title, audio nodes, configuration observer, the player channel
    // and the platform services.
    void awake(PluginRegistry& registry);
    // Shows the window where the listener left it (see window_geometry.h) and keeps its size,
    // place and maximised state from then on.
    void showPlaced();

    // Process-wide audio objects, created on first use. The output is chosen by
    // HARMORA_AUDIO_OUTPUT, else by the host setting "audioOutput", else the sound device.
    static audio::AudioEngine& audioEngine();
    static audio::PlayerNode& playerNode();
    static audio::MixerNode& mixerNode();
    static audio::TimePitchUnit& pitchLocal();
    // Chooses the output before the first use of audioEngine() (tests, tools).
    static void setOutputChoice(const std::string& choice);
    // Or hands over the output itself (benchmarks observing what is played).
    static void setOutputFactory(std::function<std::unique_ptr<audio::AudioOutput>()> factory);
    static std::string outputChoice();

    // Replaces the catalogue behind the look-up methods (tests, other catalogues).
    void setCatalogue(std::unique_ptr<catalogue::CatalogueProvider> provider) { catalogue_ = std::move(provider); }

    // Exposed for tests.
    float startTime() const { return startTime_; }
    bool playerInterrupted() const { return playerInterrupted_->load(); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void notePlacement();
    void savePlacement();

    // Calls arriving while a file opens wait their turn, so replies keep the order of the calls.
    void handleCall(const channel::MethodCall& call, const channel::MethodResult& result);
    void dispatch(const channel::MethodCall& call, const channel::MethodResult& result);
    void finishOpening();
    // Opens `path` on the opener thread, then continues with `then` on the main thread (not at
    // all when the window is gone). The window takes no other call until `then` has run.
    void openThen(const QString& path,
                  std::function<void(std::shared_ptr<audio::AudioFile>, const std::string& error)> then);

    void playWithLocalPath(const channel::MethodCall& call, const channel::MethodResult& result);
    void setSource(const channel::MethodCall& call, const channel::MethodResult& result);
    void audioDuration(const channel::MethodCall& call, const channel::MethodResult& result);
    // {path, seconds?, soon?} -> {known, cents, confidence} or {error}: the song's own reference.
    void estimateTuning(const channel::MethodCall& call, const channel::MethodResult& result);
    void pause(const channel::MethodResult& result);
    void resume(const channel::MethodResult& result);
    void stop(const channel::MethodResult& result);
    void setVolume(const channel::MethodCall& call, const channel::MethodResult& result);
    void setPitch(const channel::MethodCall& call, const channel::MethodResult& result);
    void trackPosition(const channel::MethodResult& result);
    void seek(const channel::MethodCall& call, const channel::MethodResult& result);

    // Catalogue look-ups (main_window_catalogue.cpp). They reply later, from tasks on the main
    // thread; a window gone by then gives no reply.
    bool handleCatalogueCall(const channel::MethodCall& call, const channel::MethodResult& result);
    void requestMusicAuthorization(const channel::MethodResult& result);
    void fetchAlbumArtwork(const channel::MethodCall& call, const channel::MethodResult& result);
    QCoro::Task<std::optional<QUrl>> fetchAlbumArtworkAsync(QString albumName, QString artistName);
    void fetchArtistImages(const channel::MethodCall& call, const channel::MethodResult& result);
    QCoro::Task<std::optional<QUrl>> fetchArtistImagesAsync(QString artistName);

    // Exports (main_window_export.cpp).
    bool handleExportCall(const channel::MethodCall& call, const channel::MethodResult& result);
    void exportFile(const channel::MethodCall& call, const channel::MethodResult& result);
    // At close: nothing half-written is left beside the listener's files.
    void cancelExports();
    struct ExportJob {
        std::atomic<bool> cancel{false};
        std::atomic<double> fraction{0.0};
    };

    void configureEngineIfNeeded(const audio::AudioFormat& format);
    void startEngineIfNeeded();
    void songEnded();
    void handleEngineConfigurationChange();
    audio::PlayerNode::CompletionHandler endHandler();

    channel::BinaryMessenger& messenger_;
    std::optional<audio::AudioFormat> songFormat_;
    std::shared_ptr<audio::AudioFile> audioFile_;
    // Shared with end handlers, which may run after the window is gone.
    std::shared_ptr<std::atomic<bool>> playerInterrupted_ = std::make_shared<std::atomic<bool>>(false);
    float startTime_ = 0.0f;
    std::unique_ptr<channel::MethodChannel> playerChannel_;
    bool engineConfigured_ = false;
    std::optional<audio::AudioFormat> currentFormat_;
    QTimer devicePoll_;
    bool opening_ = false;
    std::deque<std::pair<channel::MethodCall, channel::MethodResult>> waiting_;
    std::unique_ptr<catalogue::CatalogueProvider> catalogue_;
    std::map<qint64, std::shared_ptr<ExportJob>> exports_;  // the running ones, by the app's id
    QRect normalGeometry_;  // the last size and place while neither maximised nor minimised
    QTimer placementSave_;
    bool placed_ = false;
};

}  // namespace harmora::host
