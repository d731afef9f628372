import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harmora.App

// Says why a song added on another kind of device does not play here.
AppDialog {
    id: dialog
    objectName: "notPlatformSongDialog"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: "Song saved from other device."
    // the title names the dialog for the accessibility tree; the body shows the text
    header: Item {}

    ColumnLayout {
        spacing: 16
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: dialog.title
        }
        Button {
            objectName: "closeButton"
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            text: "Close"
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: dialog.close()
        }
    }
}
