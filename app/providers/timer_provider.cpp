/*
 * Counts down a sleep timer: startTimer sets the seconds and starts the tick source, each tick
 * takes one off and announces it, and at zero the stopPlayback callback runs. Clearing isRunning_
 * between ticks ends the countdown at the following tick.
 */
#include "providers/timer_provider.h"

#include "providers/player_provider.h"
#include "utilities/format_duration.h"
#include "services/guard.h"

namespace harmora::app {

void SecondTicks::start(std::function<void()> onTick) {
    timer_.stop();
    // Without this, every restart would leave the earlier callback connected and one second would
    // be counted several times.
    QObject::disconnect(connection_);
    connection_ = QObject::connect(&timer_, &QTimer::timeout, std::move(onTick));
    timer_.start(1000);
}

TimerProvider* TimerProvider::i() {
    static TimerProvider* instance =
        new TimerProvider(std::make_unique<SecondTicks>(), [] { launch(PlayerProvider::i()->stop()); });
    return instance;
}

TimerProvider* TimerProvider::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(i(), QJSEngine::CppOwnership);
    return i();
}

TimerProvider::TimerProvider(std::unique_ptr<TickSource> ticks, std::function<void()> stopPlayback, QObject* parent)
    : QObject(parent), ticks_(std::move(ticks)), stopPlayback_(std::move(stopPlayback)) {}

TimerProvider::~TimerProvider() { dispose(); }

QString TimerProvider::timeLeftText() const { return formatMinutes(secondsLeft_); }

void TimerProvider::startTimer(int minutes) {
    if (minutes < 1) return;
    ticks_->stop();
    // 5 minutes give 300, so playback stops on the 300th tick.
    secondsLeft_ = minutes * 60;
    isRunning_ = true;
    emit changed();
    ticks_->start([this] { tick(); });
}

void TimerProvider::stopTimer() {
    ticks_->stop();
    isRunning_ = false;
    emit changed();
}

void TimerProvider::dispose() { ticks_->stop(); }

void TimerProvider::tick() {
    --secondsLeft_;
    emit changed();
    if (secondsLeft_ == 0) {
        if (stopPlayback_) stopPlayback_();
        isRunning_ = false;
        ticks_->stop();
    }
    // Ends a countdown whose isRunning_ was cleared by dialogOpened since the last tick.
    if (!isRunning_) ticks_->stop();
}

}  // namespace harmora::app
