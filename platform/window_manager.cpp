/*
 * Turns the window's close requests into a signal while closing is prevented, and ends the window
 * on demand. The event filter does this, so preventClose_ has no effect until ensureInitialized()
 * has run. Once the window is deleted, the QPointer is null and the calls on it are skipped.
 */
#include "window_manager.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>

#include <algorithm>

namespace harmora {

void WindowManager::ensureInitialized() {
    if (initialized_ || !window_) return;
    window_->installEventFilter(this);
    initialized_ = true;
}

bool WindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && preventClose_ && !destroying_) {
        event->ignore();
        emit closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void WindowManager::setTitle(const QString& title) {
    if (window_) window_->setTitle(title);
}

void WindowManager::hide() {
    if (window_) window_->hide();
}

void WindowManager::destroy() {
    if (!window_) return;
    // Set before close(), so that the filter lets this close through even while preventClose_ is
    // set.
    destroying_ = true;
    window_->close();
    window_->destroy();
    // A window hidden before its close is not counted as the last one closing, so end here.
    if (QGuiApplication::quitOnLastWindowClosed()) {
        // Hidden windows do not keep the program running. The quit is queued, so destroy() returns
        // first.
        const auto windows = QGuiApplication::topLevelWindows();
        if (std::none_of(windows.begin(), windows.end(), [](QWindow* w) { return w->isVisible(); }))
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

}  // namespace harmora
