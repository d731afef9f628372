import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harmora.App

// Asks for a new playlist's name, or a playlist's new name ("Rename…"). A name already taken is
// answered by a second alert over this one, which stays open with the typed name.
AppDialog {
    id: dialog
    objectName: renaming !== "" ? "renamePlaylistDialog" : "newPlaylistDialog"
    title: renaming !== "" ? "Rename Playlist" : "New Playlist"

    // the playlist's name and place when renaming; empty for a new playlist
    property string renaming: ""
    property int renamingRow: -1
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    // the name typed so far
    property string name: ""
    // blanks alone would make a playlist without a name once trimmed
    readonly property bool canSave: name.trim() !== ""

    // true once a playlist was made by this opening
    property bool created: false

    function savePlaylist(text) {
        const saved = renaming !== "" ? Playlists.renamePlaylist(renamingRow, renaming, text)
                                      : Playlists.savePlaylist(text)
        if (saved) {
            created = true
            dialog.close()
        } else {
            taken.open()
        }
    }

    onAboutToShow: {
        created = false
        field.text = renaming
        name = renaming
        field.selectAll()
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
