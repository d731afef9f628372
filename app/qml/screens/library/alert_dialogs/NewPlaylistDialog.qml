import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harmora.App

// Asks for a new playlist's name. A name already taken is answered by a second alert over this
// one, which stays open with the typed name.
AppDialog {
    id: dialog
    objectName: "newPlaylistDialog"
    title: "New Playlist"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    // the name typed so far
    property string name: ""
    // blanks alone would make a playlist without a name once trimmed
    readonly property bool canSave: name.trim() !== ""

    function savePlaylist(text) {
        if (Playlists.savePlaylist(text))
            dialog.close()
        else
            taken.open()
    }

    onAboutToShow: {
        field.text = ""
        name = ""
    }
    onOpened: field.forceActiveFocus()

    TextField {
        id: field
        objectName: "playlistNameField"
        implicitWidth: 280
        placeholderText: "Name"
        Accessible.name: placeholderText
        onTextChanged: dialog.name = text
        onAccepted: if (dialog.canSave) dialog.savePlaylist(text)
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
            objectName: "saveButton"
            text: "Save"
            flat: true
            enabled: dialog.canSave
            Accessible.name: text
            Accessible.description: enabled ? "" : "Unavailable"
            Accessible.onPressAction: if (enabled) clicked()
            onClicked: dialog.savePlaylist(field.text)
        }
    }

    AppDialog {
        id: taken
        objectName: "playlistNameTakenDialog"
        title: "Try another name"
        closePolicy: Popup.CloseOnEscape
        // the alert takes the keys while it is up: Enter or Space answers it, as Escape does
        onOpened: okButton.forceActiveFocus()
        onClosed: field.forceActiveFocus()
        Label {
            text: "A playlist with that name already exists."
        }
        footer: DialogButtonBox {
            Button {
                id: okButton
                objectName: "okButton"
                text: "Ok"
                flat: true
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: taken.close()
            }
        }
    }
}
