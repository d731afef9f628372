#pragma once
// Where a new file goes: the Qt Quick file dialog in save mode over the main window.
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QQmlEngine;

namespace harmora::app {

class SaveFilePicker {
public:
    virtual ~SaveFilePicker() = default;
    // The path the person named, or nothing when they cancel. Opens in `suggested`'s folder with
    // its name filled in.
    virtual QCoro::Task<std::optional<QString>> pickSaveFile(QString title, QString suggested) = 0;
};

class SaveFileDialogPicker final : public SaveFilePicker {
public:
    SaveFileDialogPicker(QQmlEngine* engine, QQuickWindow* window) : engine_(engine), window_(window) {}
    QCoro::Task<std::optional<QString>> pickSaveFile(QString title, QString suggested) override;

private:
    QPointer<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
};

namespace detail {
// Follows one open dialog. Qt 6.4's built-in dialog highlights a folder's first entry on entering
// it, and a highlighted file becomes the answer and the shown name: the suggested name would be
// replaced by the name of the song being exported. On entering a folder the highlight is cleared
// and the name the person sees stays; the answer is the shown folder plus the shown name, read
// when they accept. A file they click still becomes the name, as they expect.
class SaveDialogSession : public QObject {
    Q_OBJECT
public:
    SaveDialogSession(QObject* dialog, QString name) : dialog_(dialog), name_(std::move(name)) {}
    // Hooks into the dialog's own parts once it is shown; false for a native dialog.
    bool attachToBuiltInDialog(QQuickItem* windowContent);
    // What the person chose: the shown folder and name, else the dialog's own answer.
    std::optional<QString> answer() const;

public slots:
    void onAccepted() { emit done(true); }
    void onRejected() { emit done(false); }
    void folderEntered();
    void nameEdited();

signals:
    void done(bool accepted);

private:
    QObject* dialog_;
    QString name_;  // the name last typed or suggested
    QPointer<QObject> impl_;
    QPointer<QQuickItem> list_;
    QPointer<QQuickItem> nameField_;
};
}  // namespace detail

}  // namespace harmora::app
