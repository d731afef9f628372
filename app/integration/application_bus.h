#pragma once
// org.freedesktop.Application on the session bus, at /org/harmora/Harmora under the one-instance
// name: a second start hands the running one what it was asked to open (Open) or only raises its
// window (Activate). Main thread.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace harmora::app {

class ApplicationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    ApplicationAdaptor(QObject* object, std::function<void()> raise);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);

private:
    std::function<void()> raise_;
};

// Exports the object; false (and a console line) when the bus refuses it. Call before the event
// loop runs, so that a hand-over made during the start finds the object.
bool exportApplication(QDBusConnection bus, std::function<void()> raise, QObject* parent);

}  // namespace harmora::app
