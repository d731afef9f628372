#pragma once
// The route table: "/" shows the library screen, "/onboarding" the first-run flow; "/" redirects
// to "/onboarding" every time it is about to be shown while onboarding is not finished.
#include <QObject>
#include <QUrl>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace harmora::app {

class Routes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QUrl screen READ screen NOTIFY locationChanged)
public:
    static Routes* router();
    static Routes* create(QQmlEngine*, QJSEngine*);
    // Builds the router once, at its initial location "/".
    static void init();

    QString location() const { return location_; }
    QUrl screen() const;

    // Shows `path`, applying the redirect rule; an unknown path shows nothing new.
    Q_INVOKABLE void go(const QString& path);

signals:
    void locationChanged();

private:
    Routes() = default;  // one router: QML reaches it through create()
    QString location_;
};

}  // namespace harmora::app
