#pragma once
// The interfaces of the media player object (mpris_service.h), one adaptor each. Qt introspects
// them from their properties, public slots and signals, so what the bus sees is declared here
// once. The properties are read and written through PropertiesAdaptor only.
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

namespace harmora::app {

class MprisService;

// An interface whose D-Bus properties are its Q_PROPERTYs. It declares no slots, signals or
// properties of its own: each would show on every interface.
class MprisInterface : public QDBusAbstractAdaptor {
    Q_OBJECT
public:
    explicit MprisInterface(MprisService* service);

    QString name() const;
    // The property of that name; invalid for any other name (QObject's own included).
    QMetaProperty propertyNamed(const QString& name) const;
    // The values of all properties but those read from the engine.
    virtual QVariantMap properties() const;
    // Why `value`, already of the property's type, cannot be written to it; none when it can.
    virtual std::optional<QString> refusal(const QString& property, const QVariant& value) const;

protected:
    MprisService* service() const { return service_; }

private:
    MprisService* service_;
};

class RootAdaptor final : public MprisInterface {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    using MprisInterface::MprisInterface;

    bool canQuit() const;
    bool canRaise() const;
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const;
    QStringList supportedMimeTypes() const;

public slots:
    void Raise(const QDBusMessage& call);
    void Quit(const QDBusMessage& call);
};

class PlayerAdaptor final : public MprisInterface {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ hasSong)
    Q_PROPERTY(bool CanGoPrevious READ hasSong)
    Q_PROPERTY(bool CanPlay READ hasSong)
    Q_PROPERTY(bool CanPause READ hasSong)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    static constexpr const char* kPosition = "Position";

    using MprisInterface::MprisInterface;

    QString playbackStatus() const;
    QString loopStatus() const;
    void setLoopStatus(const QString& status);
    double rate() const { return 1.0; }  // fixed; only a write of 0 (pause) is taken
    void setRate(double rate);
    bool shuffle() const;
    void setShuffle(bool on);
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    // The position the engine last gave; a read over the bus asks the engine (readPosition).
    qlonglong position() const { return lastPosition_; }
    // The playing bar's controls are enabled exactly when there is a current song.
    bool hasSong() const;
    bool canSeek() const;
    bool canControl() const { return true; }

    QVariantMap properties() const override;
    std::optional<QString> refusal(const QString& property, const QVariant& value) const override;

    // The position in µs, from the engine; an engine that does not answer reads as the start.
    QCoro::Task<qint64> readPosition();

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset, const QDBusMessage& call);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position, const QDBusMessage& call);
    void OpenUri(const QString& Uri, const QDBusMessage& call);

signals:
    void Seeked(qlonglong Position);

private:
    // In seconds: a seek waiting for the next resume, else the engine's answer.
    QCoro::Task<double> positionSeconds();
    QCoro::Task<> seekBy(qint64 offsetMicros);
    QCoro::Task<> seekTo(double seconds);

    qlonglong lastPosition_ = 0;
};

class TuningAdaptor final : public MprisInterface {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.harmora.Tuning")
    Q_PROPERTY(int Frequency READ frequency WRITE setFrequency)
    Q_PROPERTY(QList<int> Frequencies READ frequencies)
    // The playing song's own A in Hz as measured; 0 when unknown or not measured yet.
    Q_PROPERTY(double SongReference READ songReference)
    Q_PROPERTY(bool MatchSongTuning READ matchSongTuning WRITE setMatchSongTuning)
public:
    using MprisInterface::MprisInterface;

    int frequency() const;
    void setFrequency(int hz);
    QList<int> frequencies() const;
    double songReference() const;
    bool matchSongTuning() const;
    void setMatchSongTuning(bool on);

    std::optional<QString> refusal(const QString& property, const QVariant& value) const override;
};

// org.freedesktop.DBus.Properties for the object. Qt asks adaptors before its own handler, which
// could not serve these interfaces: it reads a property at once (Position comes from the engine,
// later), converts a written value to the property's type however it can, and cannot give the
// reason a value is refused.
class PropertiesAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
    // Qt lists the standard interface on every object; this one is the same interface.
    Q_CLASSINFO("D-Bus Introspection", "")
public:
    explicit PropertiesAdaptor(MprisService* service);

public slots:
    void Get(const QString& interfaceName, const QString& propertyName, const QDBusMessage& call);
    void GetAll(const QString& interfaceName, const QDBusMessage& call);
    void Set(const QString& interfaceName, const QString& propertyName, const QDBusVariant& value,
             const QDBusMessage& call);

signals:
    void PropertiesChanged(const QString& interfaceName, const QVariantMap& changed, const QStringList& invalidated);

private:
    // Answers a Get of Position, or with `all` a GetAll of the player, once the engine answered.
    QCoro::Task<> replyWithPosition(QDBusMessage call, std::optional<QVariantMap> all);

    MprisService* service_;
};

}  // namespace harmora::app
