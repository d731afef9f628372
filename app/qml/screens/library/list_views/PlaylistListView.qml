import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Harmora.App

// The "Playlists" section: the open playlist's songs, or every playlist as a grid of cards or as
// rows ("List View" in the settings picks). Rows can be swiped away, or removed from their
// options menu, after a confirmation.
Item {
    id: view
    objectName: "playlistListView"

    Loader {
        id: form
        anchors.fill: parent
        sourceComponent: Playlists.showingPlaylist ? songsForm : (ThemeProvider.isListView ? listForm : gridForm)
    }

    NewPlaylistButton {
        visible: !Playlists.showingPlaylist
    }

    ConfirmRemovePlaylistDialog {
        id: confirmRemove
    }

    NewPlaylistDialog {
        id: renameDialog
    }

    function askRename(row, name) {
        renameDialog.renaming = name
        renameDialog.renamingRow = row
        renameDialog.open()
    }

    // A playlist's menu, from a card or a row: open, rename (the favourites keep their name), delete,
    // export its songs retuned.
    AppMenu {
        id: playlistMenu
        objectName: "playlistRowMenu"
        parent: view
        property int row: -1
        property string name
        function show(row, name, item, atPointer) {
            playlistMenu.row = row
            playlistMenu.name = name
            // not popup(item, ...): the row, gone once deleted, would be its parent
            if (atPointer) {
                popup()
            } else {
                const at = item.mapToItem(view, 0, item.height)
                popup(at.x, at.y)
            }
        }
        MenuItem {
            objectName: "openPlaylistItem"
            text: "Open"
            Accessible.name: text
            Accessible.onPressAction: triggered()
            onTriggered: Playlists.showPlaylist(playlistMenu.row)
        }
        MenuItem {
            objectName: "renamePlaylistItem"
            text: "Rename…"
            enabled: playlistMenu.name !== "My Favorites"
            Accessible.name: text
            Accessible.description: enabled ? "" : "Unavailable"
            Accessible.onPressAction: if (enabled) triggered()
            onTriggered: view.askRename(playlistMenu.row, playlistMenu.name)
        }
        MenuItem {
            objectName: "deletePlaylistItem"
            text: "Delete"
            Accessible.name: text
            Accessible.onPressAction: triggered()
            onTriggered: view.askRemove(playlistMenu.row, playlistMenu.name, null)
        }
        MenuItem {
            objectName: "exportPlaylistItem"
            text: "Export at " + SongExport.frequencyText + "…"
            Accessible.name: text
            Accessible.onPressAction: triggered()
            onTriggered: SongExport.exportPlaylist(playlistMenu.row)
        }
    }

    // Deletes the playlist at `row` once the user accepts; `declined` runs otherwise.
    function askRemove(row, name, declined) {
        confirmRemove.ask(function (accepted) {
            if (accepted)
                Playlists.removePlaylist(row, name)
            else if (declined)
                declined()
        })
    }

    Component {
        id: songsForm
        PlaylistSongsView {}
    }

    Component {
        id: gridForm
        GridView {
            id: grid
            objectName: "playlistGrid"
            // The view's own highlight is an empty item; animated, it kept the window redrawing.
            highlightMoveDuration: 0
            model: Playlists.playlists
            clip: true
            leftMargin: 12
            rightMargin: 12
            topMargin: 12
            activeFocusOnTab: true
            keyNavigationEnabled: true
            // scrolls (and springs back) even when every card fits
            boundsBehavior: Flickable.DragAndOvershootBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "Playlists"

            // Cells at most 300 wide with 10 between them.
            readonly property real area: width - leftMargin - rightMargin
            readonly property int gap: 10
            readonly property int columns: Math.max(1, Math.ceil(area / (300 + gap)))
            readonly property real cardWidth: (area - gap * (columns - 1)) / columns
            readonly property real ratio: view.Window.width >= 780 ? 0.8 : 0.71
            cellWidth: area / columns - 0.001
            cellHeight: cardWidth / ratio + gap

            delegate: Item {
                id: cell
                required property int index
                required property string name
                width: grid.cellWidth
                height: grid.cellHeight
                PlaylistCard {
                    id: card
                    x: (cell.index % grid.columns) * grid.gap / grid.columns
                    width: grid.cardWidth
                    height: grid.cardWidth / grid.ratio
                    name: cell.name
                    onClicked: Playlists.showPlaylist(cell.index)
                    function openContextMenu(atPointer) { playlistMenu.show(cell.index, cell.name, card, atPointer === true) }
                    // not a TapHandler: Qt 6.4's delegates take the right button as a click too, and the
                    // menu would come with the card opened or the song played
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: card.openContextMenu(true)
                    }
                }
            }

            footer: Label {
                objectName: "playlistsEndOfList"
                width: GridView.view.area
                topPadding: 4
                bottomPadding: 96  // clear of the floating button
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 18
                text: "End Of List"
            }
        }
    }

    Component {
        id: listForm
        ListView {
            id: list
            objectName: "playlistList"
            // The view's own highlight is an empty item; animated, it kept the window redrawing.
            highlightMoveDuration: 0
            model: Playlists.playlists
            clip: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "Playlists"

            // Swiped towards the leading edge (with a finger or a mouse) it asks to delete.
            delegate: SwipeToRemove {
                id: entry
                required property int index
                required property string name
                width: ListView.view.width
                height: 56
                onSwiped: view.askRemove(index, name, entry.restore)
                onTapped: row.open()
                onRightTapped: options.clicked()

                Rectangle {
                    id: row
                    objectName: "playlistRow"
                    width: entry.width
                    height: entry.height
                    focus: true
                    color: entry.hovered || row.activeFocus ? Qt.tint(view.Material.background, Qt.rgba(0.5, 0.5, 0.5, 0.12))
                                                            : view.Material.background
                    function open() { Playlists.showPlaylist(entry.index) }
                    Accessible.role: Accessible.ListItem
                    Accessible.name: "Open playlist " + entry.name
                    Accessible.onPressAction: open()
                    Keys.onReturnPressed: open()
                    Keys.onEnterPressed: open()
                    Keys.onDeletePressed: view.askRemove(entry.index, entry.name, null)
                    Keys.onMenuPressed: options.clicked()
                    function openContextMenu() { options.clicked() }

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 12
                        IconImage {
                            Layout.preferredWidth: 22
                            Layout.preferredHeight: 22
                            source: "qrc:/Harmora/App/assets/icons/library_music.svg"
                            sourceSize: Qt.size(44, 44)
                            color: view.Material.foreground
                            opacity: 0.7
                        }
                        Label {
                            Layout.fillWidth: true
                            text: entry.name
                            elide: Text.ElideRight
                        }
                        IconButton {
                            id: options
                            objectName: "playlistOptionsButton"
                            iconName: "more_vert"
                            // the row's Menu key opens it: no Tab stop per row
                            focusPolicy: Qt.NoFocus
                            iconSize: 20
                            text: "Options for " + entry.name
                            onClicked: playlistMenu.show(entry.index, entry.name, options, false)
                        }
                    }
                }
            }
        }
    }
}
