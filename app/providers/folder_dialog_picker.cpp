/*
 * Asks the user for a folder and gives its path, or nothing when the dialog is cancelled or cannot
 * be made. The picker creates a QML dialog, ties a session object to it and suspends until the
 * session reports accepted or rejected. Where the dialog is Qt Quick's built-in one, the session
 * also steers its selection, so that accepting at once answers with the open folder and not its
 * first subfolder. An environment variable can replace the dialog with a fixed answer.
 */
#include "providers/folder_dialog_picker.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStandardPaths>
#include <qcoro/qcorosignal.h>

#include <functional>

namespace harmora::app {
namespace {

class FixedFolderPicker final : public FolderPicker {
public:
    explicit FixedFolderPicker(QString path) : path_(std::move(path)) {}
    QCoro::Task<std::optional<QString>> pickFolder() override {
        // A copy: g++ 12 moves a member named in co_return, and the next pick would be empty.
        std::optional<QString> answer = path_;
        co_return answer;
    }

private:
    QString path_;
};

}  // namespace

// Falls back to the home folder when the music location is empty or does not exist. Paths are
// cleaned before comparing, so a trailing slash makes no difference.
QString FolderDialogPicker::startFolder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QDir(music).exists() && QDir::cleanPath(music) != QDir::cleanPath(QDir::homePath()))
        return music;
    return QDir::homePath();
}

QCoro::Task<std::optional<QString>> FolderDialogPicker::pickFolder() {
    if (!engine_ || !window_) co_return std::nullopt;
    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/Harmora/App/qml/components/FolderPickerDialog.qml")));
    QObject* dialog = component.create();
    if (!dialog) {
        qWarning("%s", qPrintable(component.errorString()));
        co_return std::nullopt;
    }
    // The dialog can be destroyed while the coroutine is suspended, for example with its window.
    // The guard then turns null, and the raw pointer must not be used after the wait without
    // checking it.
    QPointer<QObject> guard(dialog);
    dialog->setParent(window_->contentItem());
    dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(window_.data()));
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(start_.isEmpty() ? startFolder() : start_));
    if (!title_.isEmpty()) dialog->setProperty("title", title_);

    auto* session = new detail::FolderDialogSession(dialog);
    session->setParent(dialog);
    // Connected by signal name, because the dialog comes from QML and is held here as a plain
    // QObject.
    QObject::connect(dialog, SIGNAL(accepted()), session, SLOT(onAccepted()));
    QObject::connect(dialog, SIGNAL(rejected()), session, SLOT(onRejected()));
    QMetaObject::invokeMethod(dialog, "open");
    // The result is not needed: without the built-in dialog the session still passes on accept and
    // reject.
    session->attachToBuiltInDialog(window_->contentItem());

    const bool accepted = co_await qCoro(session, &detail::FolderDialogSession::done);
    std::optional<QString> path;
    if (guard && accepted) {
        const QUrl chosen = dialog->property("selectedFolder").toUrl();
        // A choice that is not a local file gives nothing, just like cancelling.
        if (chosen.isLocalFile()) path = QDir::cleanPath(chosen.toLocalFile());
    }
    // Deleted later, not at once, since this code may be running inside one of the dialog's own
    // signals.
    if (guard) guard->deleteLater();
    co_return path;
}

std::shared_ptr<FolderPicker> makeFolderPicker(QQmlEngine* engine, QQuickWindow* window, const QString& title) {
    const QString fixed = qEnvironmentVariable("HARMORA_PICK_FOLDER");
    // A relative value is resolved against the working directory: "a/../b" in /home/u becomes
    // /home/u/b.
    if (!fixed.isEmpty()) return std::make_shared<FixedFolderPicker>(QDir::cleanPath(QDir(fixed).absolutePath()));
    return std::make_shared<FolderDialogPicker>(engine, window, QString(), title);
}

namespace detail {

// Searches depth first, testing a parent before its children, and gives the first match. A null
// root gives null, so the result of enclosingPopup() can be passed in unchecked.
QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
    if (!root) return nullptr;
    if (match(root)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, match)) return found;
    return nullptr;
}

QQuickItem* enclosingPopup(QQuickItem* item) {
    while (item && !item->inherits("QQuickPopupItem")) item = item->parentItem();
    return item;
}

bool FolderDialogSession::attachToBuiltInDialog(QQuickItem* windowContent) {
    list_ =
        findItem(windowContent, [](QQuickItem* i) { return i->objectName() == QLatin1String("folderDialogListView"); });
    // Returns false if the list, or the expected object behind its QML context, is not found;
    // nothing has been connected by then.
    if (!list_) return false;
    QQmlContext* context = qmlContext(list_);
    impl_ = context ? context->contextObject() : nullptr;
    if (!impl_ || !impl_->inherits("QQuickFolderDialogImpl")) return false;
    // the breadcrumb bar's path field (Ctrl+L); the list's own delegates hold no text field
    pathField_ = findItem(enclosingPopup(list_), [](QQuickItem* i) { return i->inherits("QQuickTextField"); });
    connect(impl_, SIGNAL(currentFolderChanged(QUrl)), this, SLOT(folderChanged()));
    // The folder's list fills in later and would pick its first row again.
    connect(list_, SIGNAL(countChanged()), this, SLOT(folderEntered()));
    // Applied once directly, for the folder the dialog opened with.
    folderEntered();
    return true;
}

void FolderDialogSession::folderChanged() {
    // Queued: a typed path changes the folder in the middle of the path field's own handling,
    // which then closes the field and disables the accept button.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (pathField_) pathField_->setVisible(false);
            // the dialog re-checks its accept button only when the answer changes
            if (impl_) impl_->setProperty("selectedFolder", QUrl());
            folderEntered();
        },
        Qt::QueuedConnection);
}

// Clears the highlighted row and makes the open folder the answer. After entering /music,
// accepting gives /music until the user picks a row.
void FolderDialogSession::folderEntered() {
    if (!impl_ || !list_) return;
    list_->setProperty("currentIndex", -1);
    impl_->setProperty("selectedFolder", impl_->property("currentFolder"));
}

}  // namespace detail

}  // namespace harmora::app
