#include "window_manager.h"

#include <QCloseEvent>
#include <QEvent>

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
    destroying_ = true;
    window_->close();
}

}  // namespace harmora
