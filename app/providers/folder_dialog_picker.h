#pragma once
// The folder picker of the running app: the Qt Quick folder dialog over the main window, opening
// in the user's Music folder (home when there is none). With HARMORA_PICK_FOLDER set, that folder
// is the answer and no dialog is shown (automation).
#include "providers/library_artwork.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>

#include <functional>
#include <memory>

class QQmlEngine;

namespace harmora::app {

class FolderDialogPicker final : public FolderPicker {
public:
    // `start` overrides the folder it opens in (tests); `title` the dialog's own.
    FolderDialogPicker(QQmlEngine* engine, QQuickWindow* window, QString start = {}, QString title = {})
        : engine_(engine), window_(window), start_(std::move(start)), title_(std::move(title)) {}
    QCoro::Task<std::optional<QString>> pickFolder() override;
    // Music when it exists, else home.
    static QString startFolder();

private:
    QPointer<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
    QString start_;
    QString title_;
};

// The environment's folder when HARMORA_PICK_FOLDER is set, else the dialog.
std::shared_ptr<FolderPicker> makeFolderPicker(QQmlEngine* engine, QQuickWindow* window, const QString& title = {});

namespace detail {

// The first item under `root`, depth first, that `match` accepts.
QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& match);
// The popup `item` is shown in, or null.
QQuickItem* enclosingPopup(QQuickItem* item);
// Follows one open dialog: its answer, and the fix of Qt 6.4's built-in dialog, which selects a
// folder's first sub-folder on entering it and would answer that one when the person presses the
// accept button without choosing anything (and disables the button in a folder without
// sub-folders). On entering a folder the highlight is cleared and the shown folder is the answer;
// a sub-folder the person clicks is still the answer when they accept. A path typed after
// Ctrl+L leaves Qt's text field open and the accept button disabled: once the typed folder is
// shown, the field closes and the button follows the new answer.
class FolderDialogSession : public QObject {
    Q_OBJECT
public:
    explicit FolderDialogSession(QObject* dialog) : dialog_(dialog) {}
    // Hooks into the dialog's own list once it is shown; false when its parts are not found (a
    // native dialog), which needs no fix.
    bool attachToBuiltInDialog(QQuickItem* windowContent);

public slots:
    void onAccepted() { emit done(true); }
    void onRejected() { emit done(false); }
    void folderEntered();
    void folderChanged();

signals:
    void done(bool accepted);

private:
    QObject* dialog_;
    QPointer<QObject> impl_;
    QPointer<QQuickItem> list_;
    QPointer<QQuickItem> pathField_;
};
}  // namespace detail

}  // namespace harmora::app
