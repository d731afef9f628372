#pragma once
// What the settings panel shows besides preferences: the version text of the build and the
// maker's web pages, whose addresses are settings ("supportUrl", "termsUrl", "privacyUrl"; empty
// when none is configured).
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace harmora::app {

class SettingsInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString supportUrl READ supportUrl CONSTANT)
    Q_PROPERTY(QString termsUrl READ termsUrl CONSTANT)
    Q_PROPERTY(QString privacyUrl READ privacyUrl CONSTANT)
public:
    static SettingsInfo* create(QQmlEngine*, QJSEngine*);

    // "v" + version, then " (" + build number + ")" when the build has one.
    static QString versionText(const QString& version, const QString& buildNumber);
    static QString versionText();
    static QString supportUrl();
    static QString termsUrl();
    static QString privacyUrl();
    // Asks the desktop to open `address`; one it cannot open does nothing visible.
    Q_INVOKABLE void openLink(const QString& address);

private:
    SettingsInfo() = default;
};

}  // namespace harmora::app
