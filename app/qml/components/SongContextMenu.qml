import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// A song's menu (right button, Menu key or Shift+F10 on a row or card): what the place allows,
// then its album, its artist, its file and a retuned copy of it. Made when opened, destroyed when
// closed.
AppMenu {
    id: menu
    objectName: "songContextMenu"

    property string path
    // How this place plays the song; the entry is left out without one.
    property var play: null
    // How this place removes it (a playlist's rows); the entry is left out without one.
    property var remove: null

    property var state: ({})
    property var names: []
    onAboutToShow: {
        state = SongActions.menuState(path)
        names = Playlists.userPlaylistNames()
    }

    Entry {
        objectName: "menuPlay"
        text: "Play"
        shown: menu.play !== null
        onTriggered: menu.play()
    }
    Entry {
        objectName: "menuPlayNext"
        text: "Play next"
        onTriggered: SongActions.playNext(menu.path)
    }
    AppMenu {
        id: playlistsMenu
        objectName: "menuAddToPlaylist"
        title: "Add to playlist"
        Repeater {
            model: menu.names
            MenuItem {
                required property string modelData
                text: modelData
                Accessible.name: text
                Accessible.onPressAction: triggered()
                onTriggered: Playlists.addSongToPlaylist(modelData, menu.path)
            }
        }
        MenuItem {
            text: "New Playlist…"
            Accessible.name: text
            Accessible.onPressAction: triggered()
            onTriggered: {
                const dialog = newPlaylist.createObject(menu.parent.Window.contentItem, { pendingPath: menu.path })
                dialog.open()
            }
        }
    }
    Entry {
        objectName: "menuFavorite"
        text: menu.state.favorite ? "Remove from favorites" : "Add to favorites"
        onTriggered: SongActions.toggleFavorite(menu.path)
    }
    Entry {
        objectName: "menuRemoveFromPlaylist"
        text: "Remove from playlist"
        shown: menu.remove !== null
        onTriggered: menu.remove()
    }
    MenuSeparator {}
    Entry {
        objectName: "menuGoToAlbum"
        text: "Go to album"
        enabled: menu.state.album === true
        onTriggered: SongActions.goToAlbum(menu.path)
    }
    Entry {
        objectName: "menuGoToArtist"
        text: "Go to artist"
        enabled: menu.state.artist === true
        onTriggered: SongActions.goToArtist(menu.path)
    }
    Entry {
        objectName: "menuShowInFolder"
        text: "Show in folder"
        onTriggered: SongActions.showInFolder(menu.path)
    }
    Entry {
        objectName: "menuExport"
        text: "Export at " + SongExport.frequencyText + "…"
        onTriggered: SongExport.exportSong(menu.path)
    }

    component Entry: MenuItem {
        property bool shown: true
        visible: shown
        height: shown ? implicitHeight : 0
        Accessible.name: text
        Accessible.description: enabled ? "" : "Unavailable"
        Accessible.onPressAction: if (enabled) triggered()
    }

    // "New Playlist…" then adds the song to it; the dialog outlives the menu.
    Component {
        id: newPlaylist
        NewPlaylistDialog {
            property string pendingPath
            onClosed: {
                const names = Playlists.userPlaylistNames()
                // the first playlist that is not the favourites is the one just made
                if (names.length > 0 && created)
                    Playlists.addSongToPlaylist(names[0], pendingPath)
                destroy()
            }
        }
    }
}
