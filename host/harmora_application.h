#pragma once
#include <QGuiApplication>

namespace harmora::host {

// The application object: an error escaping an event handler goes to the app's unhandled-error
// hook (and counts as handled) instead of ending the program.
class HarmoraApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace harmora::host
