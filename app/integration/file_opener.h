#pragma once
// Opens what the person hands the app from outside: files and folders named at start, by a second
// start, by the desktop's media controls or dropped on the window. A song of the library plays as
// a click in the song list plays it; other songs play in a queue of the opened files, read with the
// tag reader and never added to the library; folders start the "Add folder" flow. What cannot be
// opened is named in one message. UI thread.
#include "integration/open_targets.h"

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace harmora::app {

class FileOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static FileOpener* i();
    static FileOpener* create(QQmlEngine*, QJSEngine*);

    // Opens file addresses (platform/open_arguments.h) in the order asked, each request once the
    // library screen is shown (first-run screens done) and the library has loaded.
    void open(const QStringList& addresses);
    // What was dropped on the window.
    Q_INVOKABLE void openUrls(const QList<QUrl>& urls);
    // Adds the folders, stops the player on the library's list, then one full build.
    Q_INVOKABLE void addFolders(const QStringList& paths);
    // The root screen is up: messages and the folder flow can be shown from now on.
    void setScreensReady();

signals:
    // The "Add folder" flow for `paths`: the estimate of the build that would follow, then
    // addFolders() once confirmed.
    void addFoldersRequested(const QStringList& paths);

private:
    FileOpener() = default;
    QCoro::Task<> drain();
    QCoro::Task<> openNow(QList<OpenTarget> targets);

    QList<QStringList> pending_;
    bool screensReady_ = false;
    bool draining_ = false;
};

}  // namespace harmora::app
