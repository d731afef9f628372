import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// A playlist-add button whose menu, filled afresh at every opening, adds the song to one of the
// user's playlists, or offers "New Playlist" when there is none. The menu is made on the first
// press: a list has one of these per row, and a menu made with each row cost more than the row.
IconButton {
    id: button
    objectName: "addToPlaylistButton"

    // The song, by path.
    property string songPath

    iconName: "playlist_add"
    iconSize: 20
    text: "Add to playlist"
    property Menu menu: null
    tipHidden: menu !== null && menu.visible
    onClicked: {
        if (!menu)
            menu = menuComponent.createObject(button)
        menu.names = Playlists.userPlaylistNames()
        menu.popup(button, 0, button.height)
    }

    Component {
        id: menuComponent
        AppMenu {
            id: popupMenu
            objectName: "addToPlaylistMenu"
            property var names: []

            MenuItem {
                objectName: "addToHeading"
                text: "Add to..."
                height: 32
                font.pixelSize: 12
                // a heading: named for the accessibility tree, never pressable
                enabled: false
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Repeater {
                model: popupMenu.names
                MenuItem {
                    required property string modelData
                    objectName: "addTo_" + modelData
                    text: modelData
                    Accessible.name: text
                    Accessible.onPressAction: triggered()
                    onTriggered: Playlists.addSongToPlaylist(modelData, button.songPath)
                }
            }
            MenuItem {
                objectName: "newPlaylistItem"
                visible: popupMenu.names.length === 0
                height: visible ? implicitHeight : 0
                text: "New Playlist"
                Accessible.name: text
                Accessible.onPressAction: triggered()
                onTriggered: button.newPlaylistThenAdd()
            }
        }
    }

    // The song waiting for the dialog to close.
    property string pendingPath
    // made on first use: a list has one of these buttons per row
    Loader {
        id: dialogLoader
        active: false
        sourceComponent: NewPlaylistDialog {
            onClosed: button.addToNewPlaylist()
        }
    }

    function newPlaylistThenAdd() {
        pendingPath = songPath
        dialogLoader.active = true
        dialogLoader.item.open()
    }

    // Once the dialog is closed: the first playlist that is not the favourites is the one just
    // made; there is none when the dialog was cancelled.
    function addToNewPlaylist() {
        const names = Playlists.userPlaylistNames()
        if (names.length > 0 && pendingPath !== "")
            Playlists.addSongToPlaylist(names[0], pendingPath)
        pendingPath = ""
    }
}
