#pragma once
// The window manager service: intercepts the close request, sets the title, hides and destroys
// the main window. Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

namespace harmora {

class WindowManager : public QObject {
    Q_OBJECT
public:
    explicit WindowManager(QWindow* window) : window_(window) {}

    // Hooks the window's close button; must run before the others.
    virtual void ensureInitialized();
    // While set, the close button emits closeRequested() instead of closing.
    virtual void setPreventClose(bool prevent) { preventClose_ = prevent; }
    virtual void setTitle(const QString& title);
    virtual void hide();
    // Closes the window for good; with no other window the program ends.
    virtual void destroy();

signals:
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> window_;
    bool preventClose_ = false;
    bool initialized_ = false;
    bool destroying_ = false;
};

}  // namespace harmora
