/*
 * Defines the value type that carries a look to QML and the class that supplies the light and dark
 * ones. Both looks share kAccent.
 */
#pragma once
// The two fixed looks. Colours are what the Material style is given; every text style is set in
// the Changa family.
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace harmora::app {

// A gadget is copied by value and has no signals. Its properties are constant, so a change of look
// means handing QML another whole value.
struct AppThemeData {
    Q_GADGET
    QML_VALUE_TYPE(appThemeData)
    Q_PROPERTY(bool dark MEMBER dark CONSTANT)
    Q_PROPERTY(QColor accent MEMBER accent CONSTANT)
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor divider MEMBER divider CONSTANT)
    Q_PROPERTY(QColor card MEMBER card CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor foreground MEMBER foreground CONSTANT)
    Q_PROPERTY(QColor appBarBackground MEMBER appBarBackground CONSTANT)
    Q_PROPERTY(int appBarElevation MEMBER appBarElevation CONSTANT)
    Q_PROPERTY(QColor disabled MEMBER disabled CONSTANT)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily CONSTANT)
public:
    bool dark = false;
    QColor accent, primary, divider, card, background, foreground, appBarBackground, disabled;
    int appBarElevation = 0;
    QString fontFamily;
    // dark alone tells the two supplied looks apart. A further look, or a copy with other colours,
    // would compare equal to one of them.
    bool operator==(const AppThemeData& o) const { return dark == o.dark; }
};

class AppTheme {
public:
    // The order is alpha, red, green, blue; the leading FF makes it opaque.
    static constexpr QRgb kAccent = 0xFF548EED;
    static const AppThemeData& lightTheme();
    static const AppThemeData& darkTheme();
};

}  // namespace harmora::app
