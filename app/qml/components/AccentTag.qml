import QtQuick
import QtQuick.Controls
import Harmora.App

// A text on a rounded, translucent accent label, over artwork.
Label {
    padding: 6
    leftPadding: 12
    rightPadding: 12
    color: "white"
    elide: Text.ElideRight
    background: Rectangle {
        radius: 20
        color: Qt.rgba(ThemeProvider.theme.accent.r, ThemeProvider.theme.accent.g, ThemeProvider.theme.accent.b, 0.7)
    }
}
