#pragma once
// The root object's behaviour around the window: close interception and the orderly close.
#include <QObject>
#include <qcoro/qcorotask.h>

namespace harmora {
class WindowManager;
}

namespace harmora::app {

class WindowsApp : public QObject {
    Q_OBJECT
public:
    explicit WindowsApp(WindowManager* windowManager, QObject* parent = nullptr);

    // Stops playback, ends folder access, stops the engine (awaited, errors ignored), then hides
    // and destroys the window.
    QCoro::Task<> onWindowClose();

private:
    QCoro::Task<> setUpWindow();
    WindowManager* wm_;
    bool closing_ = false;
};

}  // namespace harmora::app
