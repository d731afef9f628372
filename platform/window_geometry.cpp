/*
 * Chooses where the window opens and keeps its placement in a small JSON file.
 * readWindowPlacement() turns a file it cannot use into nullopt, and placeWindow() tests a saved
 * placement against the screens given, so one from another set of screens is moved or dropped. The
 * reader and the writer must use the same keys.
 */
#include "window_geometry.h"

#include "atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace harmora {
namespace {

// Callers pass a size no larger than `area`, so the result lies inside it.
QRect centredIn(const QRect& area, QSize size) {
    return QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

}  // namespace

QSize minimumWindowSize(const QRect& available) {
    return kMinimumWindowSize.boundedTo(available.size());
}

WindowPlacement placeWindow(const QList<QRect>& screens, const std::optional<WindowPlacement>& saved) {
    // No screen at all (a display being set up): the preferred size at the origin.
    if (screens.isEmpty()) return {QRect(QPoint(0, 0), kPreferredWindowSize), false};
    const QRect primary = screens.first();
    if (saved && saved->geometry.isValid()) {
        // One screen must hold the whole rectangle: a window spread over two screens is contained
        // in neither and goes on to the next rule, as does one below the minimum size.
        for (const QRect& screen : screens) {
            const QSize least = minimumWindowSize(screen);
            if (screen.contains(saved->geometry) && saved->geometry.width() >= least.width() &&
                saved->geometry.height() >= least.height())
                return *saved;
        }
        // A 1000×700 window saved on a screen now gone opens at (460, 190) on a 1920×1080 primary
        // screen at the origin.
        if (primary.width() >= saved->geometry.width() && primary.height() >= saved->geometry.height())
            return {centredIn(primary, saved->geometry.size().expandedTo(minimumWindowSize(primary))),
                    saved->maximized};
    }
    // A 1366×768 screen gives 1229×691. An 800×500 one gives 720×450, which the minimum below
    // raises to 760×480.
    const QSize fit(std::min(kPreferredWindowSize.width(), primary.width() * 9 / 10),
                    std::min(kPreferredWindowSize.height(), primary.height() * 9 / 10));
    return {centredIn(primary, fit.expandedTo(minimumWindowSize(primary))),
            saved ? saved->maximized : false};
}

QString windowStatePath() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory rules: a relative value is ignored.
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/Harmora/window.json");
}

std::optional<WindowPlacement> readWindowPlacement(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Malformed JSON gives an empty object, which then fails the key check.
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    // toInt() would read a missing number as 0, so the types are checked first. "maximized" may be
    // absent and is then false.
    const char* keys[] = {"x", "y", "width", "height"};
    for (const char* key : keys)
        if (!o.value(QLatin1String(key)).isDouble()) return std::nullopt;
    WindowPlacement p;
    p.geometry = QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                       o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
    p.maximized = o.value(QStringLiteral("maximized")).toBool(false);
    if (!p.geometry.isValid()) return std::nullopt;
    return p;
}

void writeWindowPlacement(const WindowPlacement& placement, const QString& path) {
    // The folder may not exist yet at the first write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QJsonObject o{{QStringLiteral("x"), placement.geometry.x()},
                        {QStringLiteral("y"), placement.geometry.y()},
                        {QStringLiteral("width"), placement.geometry.width()},
                        {QStringLiteral("height"), placement.geometry.height()},
                        {QStringLiteral("maximized"), placement.maximized}};
    replaceFileAtomically(path, QJsonDocument(o).toJson());
}

}  // namespace harmora
