#pragma once
// What the song views need beyond the library's shown list: the playing queue as a model, "Play
// all", tapping a queue row, and a grid card's artwork. UI thread only.
#include "providers/library_models.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace harmora::app {

class SongViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The player's current play list, in its order.
    Q_PROPERTY(QAbstractListModel* queue READ queueModel CONSTANT)
    // The platform value of songs added on this machine; others cannot be played here.
    Q_PROPERTY(QString platform READ platform CONSTANT)
public:
    static SongViews* i();
    static SongViews* create(QQmlEngine*, QJSEngine*);

    SongListModel* queueModel() const { return queue_.get(); }
    static QString platform();

    // Plays a copy of the shown songs from the first, under the name "Playing Queue": later sorting
    // or filtering leaves that order alone.
    Q_INVOKABLE void playAll();
    // Plays the queue from `row` when its song was added on this machine.
    Q_INVOKABLE void playQueueAt(int row);
    // The artwork of the shown song at `row`; the artwork service's answer replaces a different
    // stored one in the song itself.
    Q_INVOKABLE QString shownSongArtwork(int row) const;

    // Follows the player's current list (a new list, or a change in the shared one).
    void syncQueue();

private:
    SongViews();
    std::unique_ptr<SongListModel> queue_;
};

}  // namespace harmora::app
