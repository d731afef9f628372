import QtQuick
import QtQuick.Controls

// Placeholder until the library screen is built.
Page {
    objectName: "LibraryScreen"
    Label {
        anchors.centerIn: parent
        text: "LibraryScreen"
        font.pixelSize: 28
    }
}
