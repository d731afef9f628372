import QtQuick
import QtQuick.Controls
import Harmora.App

// Asks before a playlist is deleted. `ask(answer)` opens it; `answer` gets true for "Accept" and
// false for "Cancel" or a click outside.
AppDialog {
    id: dialog
    objectName: "confirmRemovePlaylistDialog"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: "Delete playlist?"
    // the title names the dialog for the accessibility tree; the body shows the text
    header: Item {}

    property var answer: null
    property bool accepted_: false

    function ask(callback) {
        answer = callback
        accepted_ = false
        open()
    }

    onClosed: {
        const callback = answer
        answer = null
        if (typeof callback === "function")
            callback(accepted_)
    }

    Label {
        text: dialog.title
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cancelButton"
            text: "Cancel"
            flat: true
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: dialog.close()
        }
        Button {
            objectName: "acceptButton"
            text: "Accept"
            flat: true
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: {
                dialog.accepted_ = true
                dialog.close()
            }
        }
    }
}
