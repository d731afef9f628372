#pragma once
// The app-wide one-message dialog with a "Close" button, usable outside any screen.
#include <QHash>
#include <QObject>
#include <QString>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace harmora::app {

// Completes when the user has closed the dialog.
QCoro::Task<> myShowDialog(const QString& message);

// The bridge to the root screen, which shows the dialogs it is asked for.
class DialogHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static DialogHost* instance();
    static DialogHost* create(QQmlEngine*, QJSEngine*);

    // Shows `message` without waiting for it to be closed.
    Q_INVOKABLE void show(const QString& message);
    // Called by the root screen when dialog `id` was closed.
    Q_INVOKABLE void closed(int id);
    // Messages shown since the last call (tests and diagnostics).
    QStringList takeShown() { return std::exchange(shown_, {}); }

signals:
    void showRequested(int id, const QString& message);
    void dialogClosed(int id);

private:
    DialogHost() = default;  // one host: QML reaches it through create()
    friend QCoro::Task<> myShowDialog(const QString&);
    int nextId_ = 1;
    QStringList shown_;
};

}  // namespace harmora::app
