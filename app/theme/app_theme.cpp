/*
 * Fills each look once, on its first request, and then hands out the same object by constant
 * reference.
 */
#include "theme/app_theme.h"

namespace harmora::app {

const AppThemeData& AppTheme::lightTheme() {
    static const AppThemeData t = [] {
        AppThemeData d;
        d.dark = false;
        d.accent = d.primary = d.divider = d.card = QColor::fromRgba(kAccent);
        d.background = Qt::white;
        // fromRgba reads alpha first: 0xDD is 221 of 255, so this is black at about 87 percent.
        // The QRgb constructor of QColor would drop that alpha.
        d.foreground = QColor::fromRgba(0xDD000000);
        d.appBarBackground = QColor::fromRgba(kAccent);
        d.appBarElevation = 0;  // flat
        d.disabled = QColor::fromRgba(0x61000000);
        d.fontFamily = QStringLiteral("Changa");
        return d;
    }();
    return t;
}

const AppThemeData& AppTheme::darkTheme() {
    static const AppThemeData t = [] {
        AppThemeData d;
        d.dark = true;
        d.accent = d.primary = d.divider = d.card = QColor::fromRgba(kAccent);
        d.background = Qt::black;
        d.foreground = Qt::white;
        d.appBarBackground = Qt::black;
        d.appBarElevation = 4;  // the toolkit's default
        // White at 98 of 255, about 38 percent, to show on the black background.
        d.disabled = QColor::fromRgba(0x62FFFFFF);
        d.fontFamily = QStringLiteral("Changa");
        return d;
    }();
    return t;
}

}  // namespace harmora::app
