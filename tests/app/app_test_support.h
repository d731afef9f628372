#pragma once
// Shared pieces of the app tests: an application object, event-loop waits, temporary XDG folders
// and readable QString values in failure messages.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <functional>
#include <ostream>

// Found by gtest through argument-dependent lookup, hence in Qt's namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace harmora::test {

// A QCoreApplication named "Harmora", created once per test program.
void ensureCoreApplication();

// Runs `task` to its end, turning the event loop meanwhile; false on a hang.
bool runTask(QCoro::Task<> task);

// Runs the event loop until `done` holds. False when it still does not after a long grace period,
// which means a hang, not slowness.
bool processEventsUntil(const std::function<bool()>& done);

QByteArray readFileBytes(const QString& path);
void writeFileBytes(const QString& path, const QByteArray& bytes);

// Points XDG_DATA_HOME and XDG_CONFIG_HOME into a fresh temporary folder while it lives.
class TempXdgHome {
public:
    TempXdgHome();
    ~TempXdgHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray oldData_, oldConfig_;
    bool hadData_, hadConfig_;
};

}  // namespace harmora::test
