/*
 * Shows the QML save dialog over the main window and turns what the person does there into a file
 * path or nothing. pickSaveFile() creates the dialog, hangs a session object on it and suspends
 * until the session's done signal reports accept or cancel. While the dialog is open the session
 * keeps the typed name in place as folders change, and on accept it builds the path from the shown
 * folder and name.
 */
#include "providers/save_file_picker.h"

#include "providers/folder_dialog_picker.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>
#include <qcoro/qcorosignal.h>

#include <functional>

namespace harmora::app {
QCoro::Task<std::optional<QString>> SaveFileDialogPicker::pickSaveFile(QString title, QString suggested) {
    if (!engine_ || !window_) co_return std::nullopt;
    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/Harmora/App/qml/components/SaveFileDialog.qml")));
    QObject* dialog = component.create();
    if (!dialog) {
        qWarning("%s", qPrintable(component.errorString()));
        co_return std::nullopt;
    }
    // The dialog belongs to the window's content and can be deleted with it during the wait. The
    // session is the dialog's child, so it is read and released only while this guard still holds.
    QPointer<QObject> guard(dialog);
    const QFileInfo info(suggested);
    dialog->setParent(window_->contentItem());
    dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(window_.data()));
    dialog->setProperty("title", title);
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(info.absolutePath()));
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(info.absoluteFilePath()));

    auto* session = new detail::SaveDialogSession(dialog, info.fileName());
    session->setParent(dialog);
    QObject::connect(dialog, SIGNAL(accepted()), session, SLOT(onAccepted()));
    QObject::connect(dialog, SIGNAL(rejected()), session, SLOT(onRejected()));
    QMetaObject::invokeMethod(dialog, "open");
    // The result may be ignored: without the built-in parts, answer() falls back to the dialog's
    // own selectedFile.
    session->attachToBuiltInDialog(window_->contentItem());

    const bool accepted = co_await qCoro(session, &detail::SaveDialogSession::done);
    std::optional<QString> path;
    if (guard && accepted) path = session->answer();
    if (guard) guard->deleteLater();
    co_return path;
}

namespace detail {

bool SaveDialogSession::attachToBuiltInDialog(QQuickItem* windowContent) {
    list_ =
        findItem(windowContent, [](QQuickItem* i) { return i->objectName() == QLatin1String("fileDialogListView"); });
    if (!list_) return false;
    QQmlContext* context = qmlContext(list_);
    impl_ = context ? context->contextObject() : nullptr;
    if (!impl_ || !impl_->inherits("QQuickFileDialogImpl")) return false;
    nameField_ = findItem(enclosingPopup(list_),
                          [](QQuickItem* i) { return i->objectName() == QLatin1String("fileNameTextField"); });
    // textEdited comes from typing and not from setProperty, so a name written by code does not
    // land in name_.
    if (nameField_) connect(nameField_, SIGNAL(textEdited()), this, SLOT(nameEdited()));
    // The folder's list fills in later and would highlight its first entry again.
    connect(list_, SIGNAL(countChanged()), this, SLOT(folderEntered()));
    folderEntered();
    return true;
}

void SaveDialogSession::nameEdited() {
    if (nameField_) name_ = nameField_->property("text").toString();
}

void SaveDialogSession::folderEntered() {
    if (!impl_ || !list_) return;
    // Clearing comes before the name is written, so the change of highlight can't overwrite the
    // restored name.
    list_->setProperty("currentIndex", -1);
    impl_->setProperty("fileName", name_);
    // Only when the field did not follow: writing it ends its binding to the clicked file.
    if (nameField_ && nameField_->property("text").toString() != name_) nameField_->setProperty("text", name_);
}

std::optional<QString> SaveDialogSession::answer() const {
    if (impl_ && nameField_) {
        // With /music shown, Trip.m3u gives /music/Trip.m3u and ../Trip.m3u gives /Trip.m3u. A
        // full path ignores the shown folder, and a blank name counts as a cancel.
        const QString name = nameField_->property("text").toString().trimmed();
        if (name.isEmpty()) return std::nullopt;
        const QUrl folder = impl_->property("currentFolder").toUrl();
        if (QDir::isAbsolutePath(name)) return QDir::cleanPath(name);
        if (folder.isLocalFile()) return QDir::cleanPath(QDir(folder.toLocalFile()).filePath(name));
    }
    const QUrl chosen = dialog_->property("selectedFile").toUrl();
    if (chosen.isLocalFile()) return QDir::cleanPath(chosen.toLocalFile());
    return std::nullopt;
}

}  // namespace detail

}  // namespace harmora::app
