#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace harmora::app {

// App-wide constant values; the store rating page is a setting ("storeRatingUrl"), empty unless
// one is configured, and empty means there is none.
class Constants : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString logoPath READ logoPath CONSTANT)
    Q_PROPERTY(QString storeRatingUrl READ storeRatingUrl CONSTANT)
public:
    static QString appName() { return QStringLiteral("Harmora"); }
    static QString logoPath() { return QStringLiteral("assets/images/logo_harmora.png"); }
    static QString storeRatingUrl();
};

}  // namespace harmora::app
