#pragma once
// Runs a program to its end without a shell; says on standard error why it failed.
#include <QProcess>
#include <QStringList>
#include <cstdio>

namespace harmora::bench {

inline bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

}  // namespace harmora::bench
