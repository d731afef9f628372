#pragma once
// The sleep timer: counts down once per second and stops playback at zero. Runs on the UI thread.
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace harmora::app {

// The one-second tick, behind an interface so that tests can fire ticks themselves.
class TickSource {
public:
    virtual ~TickSource() = default;
    // Replaces any running tick.
    virtual void start(std::function<void()> onTick) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

// A periodic QTimer of 1 second.
class SecondTicks final : public TickSource {
public:
    void start(std::function<void()> onTick) override;
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    QMetaObject::Connection connection_;
};

class TimerProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    Q_PROPERTY(QString timeLeftText READ timeLeftText NOTIFY changed)
public:
    // The process-wide holder on real seconds, stopping the player at zero.
    static TimerProvider* i();
    static TimerProvider* create(QQmlEngine*, QJSEngine*);

    // `stopPlayback` runs (not awaited) when the count reaches zero.
    TimerProvider(std::unique_ptr<TickSource> ticks, std::function<void()> stopPlayback, QObject* parent = nullptr);
    ~TimerProvider() override;

    bool isRunning() const { return isRunning_; }
    int secondsLeft() const { return secondsLeft_; }
    QString timeLeftText() const;
    // True while a tick is scheduled, which may outlive isRunning by one tick.
    bool ticking() const { return ticks_->active(); }

    // Starts or restarts the countdown. Below 1 minute nothing starts: a count from 0 would never end.
    Q_INVOKABLE void startTimer(int minutes);
    Q_INVOKABLE void stopTimer();
    // The timer dialog is being shown: a running countdown ends at its next tick, unannounced until then.
    Q_INVOKABLE void dialogOpened() { isRunning_ = false; }
    void dispose();

signals:
    void changed();

private:
    void tick();

    std::unique_ptr<TickSource> ticks_;
    std::function<void()> stopPlayback_;
    bool isRunning_ = false;
    int secondsLeft_ = 0;
};

}  // namespace harmora::app
