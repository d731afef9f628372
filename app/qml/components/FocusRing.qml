import QtQuick
import Harmora.App

// The ring around the control the keyboard is on: two pixels of the accent, clear on both themes.
// Put it inside the control; it shows while the control has keyboard focus.
Rectangle {
    property bool shown: parent && parent.visualFocus === true
    property real inset: -2
    anchors.fill: parent
    anchors.margins: inset
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: ThemeProvider.theme.dark ? "#6FA8FF" : "#1E5BD9"
    visible: shown
    z: 100
}
