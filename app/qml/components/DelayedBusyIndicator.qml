import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// A spinner for a wait that lasts. The start-up load takes about a second and needs none; and
// with software rendering each frame of the animation redraws the whole window on every core,
// which slowed that very load.
BusyIndicator {
    id: spinner
    // true while there is something to wait for
    property bool waiting: false
    property bool shown: false

    anchors.centerIn: parent
    visible: shown
    running: shown
    Material.accent: ThemeProvider.theme.primary

    onWaitingChanged: {
        shown = false
        if (waiting)
            delay.restart()
        else
            delay.stop()
    }
    Component.onCompleted: if (waiting) delay.start()

    Timer {
        id: delay
        interval: 1000
        onTriggered: spinner.shown = spinner.waiting
    }
}
