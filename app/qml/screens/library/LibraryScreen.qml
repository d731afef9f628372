import QtQuick
import QtQuick.Controls

// Placeholder until the library screen is built.
Page {
    objectName: "LibraryScreen"
    // End-to-end tests find the screen by this name, whatever it shows.
    Accessible.name: "Library"
    Label {
        anchors.centerIn: parent
        text: "LibraryScreen"
        font.pixelSize: 28
    }
}
