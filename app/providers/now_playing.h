#pragma once
// What the playing bar shows of the current song beyond the player's own fields: whether it is
// a favourite, and its artwork after the artwork service had its say. Observes the player and the
// playlist store; screens call its operations instead of touching either.
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace harmora::app {

class NowPlaying : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY changed)
    Q_PROPERTY(QString artwork READ artwork NOTIFY changed)
public:
    static NowPlaying* i();
    static NowPlaying* create(QQmlEngine*, QJSEngine*);

    bool isFavorite() const;
    // The current song's picture: the artwork service's answer replaces a different stored one
    // in the song itself, so every view of the song sees it.
    QString artwork() const;

    Q_INVOKABLE void toggleFavorite();

signals:
    void changed();

private:
    NowPlaying();
};

}  // namespace harmora::app
