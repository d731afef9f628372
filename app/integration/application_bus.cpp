/*
 * Turns the bus calls of a second start into a raised window and, for files, a request to the file
 * opener.
 */
#include "integration/application_bus.h"

#include "integration/file_opener.h"
#include "platform/console.h"
#include "platform/single_instance.h"

namespace harmora::app {

ApplicationAdaptor::ApplicationAdaptor(QObject* object, std::function<void()> raise)
    : QDBusAbstractAdaptor(object), raise_(std::move(raise)) {}

void ApplicationAdaptor::Activate(const QVariantMap&) {
    if (raise_) raise_();
}

void ApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&) {
    if (raise_) raise_();
    FileOpener::i()->open(uris);
}

bool exportApplication(QDBusConnection bus, std::function<void()> raise, QObject* parent) {
    auto* object = new QObject(parent);
    // The adaptor is a child of the plain object, so deleting that object after a refused export
    // frees the adaptor and its raise callback too. After a successful export both live as long as
    // `parent`.
    new ApplicationAdaptor(object, std::move(raise));
    if (bus.registerObject(QString::fromLatin1(kApplicationObjectPath), object, QDBusConnection::ExportAdaptors))
        return true;
    consolePrint(QStringLiteral("Opening files from other starts: cannot export ") +
                 QString::fromLatin1(kApplicationObjectPath));
    delete object;
    return false;
}

}  // namespace harmora::app
