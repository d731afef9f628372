#pragma once
// The selected library section of the library screen. Not stored: every start shows
// "Playing Queue".
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace harmora::app {

class MenuProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString selectedItem READ selectedItem NOTIFY changed)
public:
    static MenuProvider* i();
    static MenuProvider* create(QQmlEngine*, QJSEngine*);

    const QString& selectedItem() const { return selectedItem_; }
    Q_INVOKABLE void setSelectedItem(const QString& name);
    Q_INVOKABLE void resetState();

signals:
    void changed();

private:
    MenuProvider() = default;
    QString selectedItem_ = QStringLiteral("Playing Queue");
};

// The rating prompt's once-per-run rule, and the store page opened through the desktop.
class RatePrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static RatePrompt* create(QQmlEngine*, QJSEngine*);
    // True once per run, when the app was not rated and its open count is a multiple of 5.
    Q_INVOKABLE bool takeChance();
    // Opens the store page; "hasRatedApp" is stored when the desktop reports it opened.
    Q_INVOKABLE void rate();
    static void resetForTesting();

private:
    RatePrompt() = default;
};

}  // namespace harmora::app
