#pragma once
// Retuned copies of the listener's songs, written by the host at the chosen reference frequency:
// one song to a file the listener names, or an album's, an artist's or a playlist's songs into a
// folder. Exports queue up and run one at a time off the UI thread; the holder shows their overall
// progress, and one message says how they ended. UI thread only.
#include "models/song.h"
#include "providers/library_artwork.h"
#include "providers/save_file_picker.h"

#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <memory>

namespace harmora::app {

class SongExport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The chosen reference frequency as menus name it: "432 Hz".
    Q_PROPERTY(QString frequencyText READ frequencyText NOTIFY frequencyChanged)
    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
    // Of everything queued since the queue was last empty, 0..1.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString status READ status NOTIFY progressChanged)
public:
    static SongExport* i();
    static SongExport* create(QQmlEngine*, QJSEngine*);

    void setPickers(std::shared_ptr<SaveFilePicker> file, std::shared_ptr<FolderPicker> folder);

    // "<base name> (432 Hz).<ext>": the input's extension where the host writes that format, else
    // flac. `copy` > 1 adds " (<copy>)" before the extension, for a name already taken.
    static QString exportName(const QString& path, int frequency, int copy = 1);
    // True for the extensions the host writes.
    static bool writable(const QString& extension);

    QString frequencyText() const;
    bool running() const { return running_; }
    double progress() const;
    QString status() const;

    // Asks where to, then queues the song.
    Q_INVOKABLE void exportSong(const QString& path);
    // Ask for a folder, then queue every song of the shown album, the shown artist or the
    // playlist at `row`. A name already taken in the folder gets " (2)", " (3)", …
    Q_INVOKABLE void exportAlbum(int row);
    Q_INVOKABLE void exportArtist(int row);
    Q_INVOKABLE void exportPlaylist(int row);
    // Stops the running export (its file is not written) and drops the queued ones.
    Q_INVOKABLE void cancel();

    // Queues `songs` into `folder`, at the chosen frequency.
    void exportInto(const SongList& songs, const QString& folder);

signals:
    void frequencyChanged();
    void progressChanged();

private:
    SongExport();
    struct Job {
        SongPtr song;
        QString output;
        bool intoFolder = false;  // a folder's export: never replaces, takes the next free name
        int copy = 1;
        int frequencyIndex = 0;
    };
    QCoro::Task<> askForFile(QString path);
    QCoro::Task<> askForFolder(SongList songs);
    void enqueue(Job job);
    QCoro::Task<> run();
    void pollProgress();
    void finishSession();

    std::shared_ptr<SaveFilePicker> filePicker_;
    std::shared_ptr<FolderPicker> folderPicker_;
    std::deque<Job> queue_;
    bool running_ = false;
    bool cancelled_ = false;
    qint64 nextId_ = 1;
    qint64 currentId_ = 0;
    QString currentTitle_;
    double currentFraction_ = 0.0;
    int total_ = 0;         // queued since the queue was last empty
    int finished_ = 0;      // of those, ended one way or another
    QStringList exported_;  // titles
    QStringList errors_;    // one line each
    int lastFrequency_ = 0;
    QTimer poll_;
};

}  // namespace harmora::app
