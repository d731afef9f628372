#pragma once
// Where the main window opens: a size that fits the screen at the first start, the listener's own
// size, place and maximised state afterwards, as long as they still fit a connected screen. All
// sizes are in device-independent pixels, as Qt reports screens at any scale factor.
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace harmora {

struct WindowPlacement {
    QRect geometry;  // the window's content, without the frame
    bool maximized = false;
    bool operator==(const WindowPlacement&) const = default;
};

// The largest the first start opens at, and the smallest the layout is made for.
inline constexpr QSize kPreferredWindowSize{1280, 820};
inline constexpr QSize kMinimumWindowSize{760, 480};

// The smallest size allowed on a screen with this available area: never larger than the area.
QSize minimumWindowSize(const QRect& available);

// `screens` are the available areas of the connected screens, the primary first. A saved
// placement is kept when it lies wholly on one of them; a saved size that still fits the primary
// screen is centred there; otherwise the window opens at the first start's size: at most
// kPreferredWindowSize and 90 % of the primary screen's area, centred on it.
WindowPlacement placeWindow(const QList<QRect>& screens, const std::optional<WindowPlacement>& saved);

// $XDG_STATE_HOME/Harmora/window.json (~/.local/state/Harmora/window.json).
QString windowStatePath();
// Nothing when the file is missing or unreadable: the window then opens as at a first start.
std::optional<WindowPlacement> readWindowPlacement(const QString& path = windowStatePath());
// Atomic; throws std::runtime_error when it cannot be written.
void writeWindowPlacement(const WindowPlacement& placement, const QString& path = windowStatePath());

}  // namespace harmora
