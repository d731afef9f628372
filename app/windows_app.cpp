/*
 * Connects the window's close request to a shutdown sequence that ends by destroying the window.
 * The work runs as launched coroutines, and a null window manager leaves out the window steps.
 */
#include "windows_app.h"

#include "platform/window_manager.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "services/player_channel.h"
#include "utilities/constants.h"
#include "services/guard.h"

namespace harmora::app {

WindowsApp::WindowsApp(WindowManager* wm, QObject* parent) : QObject(parent), wm_(wm) {
    if (wm_) connect(wm_, &WindowManager::closeRequested, this, [this] { launch(onWindowClose()); });
    launch(setUpWindow());
}

QCoro::Task<> WindowsApp::setUpWindow() {
    if (!wm_) co_return;
    wm_->setPreventClose(true);
    wm_->setTitle(Constants::appName());
    co_return;
}

QCoro::Task<> WindowsApp::onWindowClose() {
    // The wait below lets further close requests in; the flag makes the shutdown run once.
    if (closing_) co_return;
    closing_ = true;
    // Launched without waiting, unlike the channel call, which must end before the window goes.
    launch(PlayerProvider::i()->stop());
    LibraryProvider::i()->_stopAccessingScopedDirs();
    // The host's answer does not matter: an error still closes the window.
    co_await playerChannel().call(QStringLiteral("stop"));
    if (wm_) {
        wm_->hide();
        wm_->destroy();
    }
}

}  // namespace harmora::app
