import QtQuick
import QtQuick.Controls
import Harmora.App

// The one-message dialog: the text and a "Close" button.
AppDialog {
    id: dialog
    objectName: "messageDialog"
    property int dialogId: 0
    property string message: ""
    title: message
    // the title names the dialog for the accessibility tree; the body shows the text
    header: Item {}

    width: Math.min(implicitWidth, parent ? parent.width * 0.8 : 480)
    padding: 0
    topPadding: 24
    leftPadding: 8
    rightPadding: 0
    bottomPadding: 8

    contentItem: Column {
        Label {
            objectName: "messageText"
            text: dialog.message
            width: Math.min(implicitWidth, 440)
            wrapMode: Text.Wrap
            leftPadding: 16
            rightPadding: 16
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "closeButton"
            text: "Close"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
            Accessible.onPressAction: clicked()
        }
    }

    onClosed: {
        DialogHost.closed(dialogId)
        destroy()
    }
}
