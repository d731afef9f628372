#pragma once
// The media session: the now-playing item and the playback state with its controls, observable
// inside the app. Resuming and pausing go through it so that its state leads the player's.
#include "providers/player_provider.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace harmora::app {

class MyAudioHandler : public QObject, public MediaSession {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // identifier, title, album, artist, duration (ms), artUri, playable; empty before the first play
    Q_PROPERTY(QVariantMap mediaItem READ mediaItem NOTIFY mediaItemChanged)
    Q_PROPERTY(QStringList controls READ controls NOTIFY playbackStateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playbackStateChanged)
    Q_PROPERTY(QString processingState READ processingState NOTIFY playbackStateChanged)
public:
    static MyAudioHandler* i();
    static MyAudioHandler* create(QQmlEngine*, QJSEngine*);
    static void resetForTesting();
    ~MyAudioHandler() override;

    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    void setMediaItem();

    const QVariantMap& mediaItem() const { return mediaItem_; }
    const QStringList& controls() const { return controls_; }
    bool playing() const { return playing_; }
    const QString& processingState() const { return processingState_; }
    // The file address of logo.png once it is written; empty until then.
    const QUrl& defaultArtUri() const { return defaultArtUri_; }

signals:
    void mediaItemChanged();
    void playbackStateChanged();
    void defaultArtWritten();

private:
    MyAudioHandler();
    QCoro::Task<> loadDefaultImage();

    QVariantMap mediaItem_;
    QStringList controls_;
    bool playing_ = false;
    QString processingState_ = QStringLiteral("idle");
    QUrl defaultArtUri_;
};

}  // namespace harmora::app
