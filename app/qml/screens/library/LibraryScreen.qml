import QtQuick
import QtQuick.Controls
import Harmora.App

// Placeholder until the library screen is built; the playing bar is already at its foot.
Page {
    objectName: "LibraryScreen"
    footer: PlayingBar {}
    Label {
        anchors.centerIn: parent
        text: "LibraryScreen"
        font.pixelSize: 28
    }
}
