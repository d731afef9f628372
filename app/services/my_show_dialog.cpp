/*
 * Numbers each message, asks the root screen to show it by signal, and resumes the waiting
 * coroutine when that number is reported closed.
 */
#include "services/my_show_dialog.h"

#include "services/guard.h"

#include <QQmlEngine>
#include <qcoro/qcorosignal.h>

namespace harmora::app {

DialogHost* DialogHost::instance() {
    static DialogHost* host = new DialogHost;
    return host;
}

DialogHost* DialogHost::create(QQmlEngine*, QJSEngine*) {
    // Keeps the QML engine from deleting the static host.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void DialogHost::closed(int id) { emit dialogClosed(id); }

void DialogHost::show(const QString& message) { launch(myShowDialog(message)); }

QCoro::Task<> myShowDialog(const QString& message) {
    DialogHost* host = DialogHost::instance();
    const int id = host->nextId_++;
    host->shown_ << message;
    emit host->showRequested(id, message);
    for (;;) {
        // Every waiter wakes on every close: with 1 and 2 open, closing 2 leaves the first
        // waiting.
        const int closed = co_await qCoro(host, &DialogHost::dialogClosed);
        if (closed == id) break;
    }
}

}  // namespace harmora::app
