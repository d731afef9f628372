pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Harmora.App

// The open playlist: a header with the way back, then its songs. A row is played with a tap,
// reordered by dragging its handle (or "Move up"/"Move down" in its options menu), and removed by
// a swipe (or "Remove") once confirmed.
Item {
    id: view
    objectName: "playlistSongsView"
    readonly property int count: list.count
    readonly property int rowHeight: 56

    // The gap a row dropped with its centre at `centreY` (measured from the list's first row)
    // lands in, counted in the list before the move.
    function gapIndexAt(centreY) {
        return Math.max(0, Math.min(list.count, Math.round(centreY / rowHeight)))
    }

    function play(row, path) {
        if (Playlists.tryToPlay(row, path))
            notPlatform.open()
    }

    // Gaps just before and after the row leave the order as it is.
    function drop(from, to) {
        if (to !== from && to !== from + 1)
            Playlists.moveSong(from, to)
    }

    function askRemove(row, path, declined) {
        confirmRemove.ask(function (accepted) {
            if (accepted)
                Playlists.removeSong(row, path)
            else if (declined)
                declined()
        })
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // _PlaylistHeader
        RowLayout {
            objectName: "playlistHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 50
            Layout.leftMargin: 4
            Layout.rightMargin: 12
            spacing: 8
            IconButton {
                objectName: "playlistBackButton"
                iconName: "arrow_back"
                text: "Back"
                onClicked: Playlists.hidePlaylist()
            }
            Label {
                objectName: "playlistTitle"
                Layout.fillWidth: true
                text: Playlists.selectedName
                elide: Text.ElideRight
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
        }

        ListView {
            id: list
            objectName: "playlistSongList"
            // The view's own highlight is an empty item; animated, it kept the window redrawing.
            highlightMoveDuration: 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: Playlists.songs
            clip: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: !reorder.active
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: Playlists.selectedName

            // the row being dragged and where it would land
            QtObject {
                id: reorder
                property bool active: false
                property int from: -1
                property int to: -1
            }

            // Swiped towards the leading edge (with a finger or a mouse) it asks to remove the song.
            delegate: SwipeToRemove {
                id: entry
                objectName: "playlistSongEntry"
                required property int index
                required property string trackName
                required property var artistNames
                required property var trackDuration
                required property string path
                required property var platform
                readonly property bool dragged: handleDrag.active
                width: ListView.view.width
                height: view.rowHeight
                z: dragged ? 10 : 0
                transform: Translate { y: entry.dragged ? handleDrag.activeTranslation.y : 0 }
                onSwiped: view.askRemove(index, path, entry.restore)
                onTapped: row.play()
                onRightTapped: options.clicked()

                Rectangle {
                    id: row
                    objectName: "playlistSongRow"
                    readonly property string trackName: entry.trackName
                    readonly property bool selected: PlayerProvider.currentPlaylistName === Playlists.selectedName
                                                     && PlayerProvider.currentSongInfo.path === entry.path
                    readonly property string artists: entry.artistNames && entry.artistNames !== "<unknown>" ? entry.artistNames : ""
                    // songs added on another kind of device are written in red
                    readonly property color normalTextColor: entry.platform === SongViews.platform ? view.Material.foreground : "#E53935"
                    readonly property color textColor: selected ? "white" : normalTextColor
                    function play() { view.play(entry.index, entry.path) }
                    // Ctrl+Up/Down move the song here, not the volume
                    readonly property bool movesWithCtrlArrows: true

                    width: entry.width
                    height: entry.height
                    focus: true
                    color: selected ? "#1E6FD9"
                                    : (entry.hovered || activeFocus || entry.dragged
                                       ? Qt.tint(view.Material.background, Qt.rgba(0.5, 0.5, 0.5, 0.15))
                                       : view.Material.background)
                    Accessible.role: Accessible.ListItem
                    Accessible.name: entry.trackName
                    Accessible.onPressAction: play()
                    Keys.onReturnPressed: play()
                    Keys.onEnterPressed: play()
                    Keys.onDeletePressed: view.askRemove(entry.index, entry.path, null)
                    Keys.onMenuPressed: options.clicked()
                    function openContextMenu() { options.clicked() }
                    Keys.onPressed: event => {
                        if (!(event.modifiers & Qt.ControlModifier))
                            return
                        if (event.key === Qt.Key_Up && entry.index > 0) {
                            Playlists.moveSong(entry.index, entry.index - 1)
                            event.accepted = true
                        } else if (event.key === Qt.Key_Down && entry.index < list.count - 1) {
                            Playlists.moveSong(entry.index, entry.index + 2)
                            event.accepted = true
                        }
                    }

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 8
                        spacing: 12
                        IconImage {
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            source: "qrc:/Harmora/App/assets/icons/music_note.svg"
                            sourceSize: Qt.size(40, 40)
                            color: row.textColor
                            opacity: row.selected ? 1 : 0.6
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                Layout.fillWidth: true
                                text: entry.trackName
                                color: row.textColor
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: row.artists !== ""
                                text: row.artists
                                color: row.textColor
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                opacity: 0.7
                            }
                        }
                        Label {
                            Layout.preferredWidth: 82
                            horizontalAlignment: Text.AlignRight
                            rightPadding: 6
                            text: Format.duration(entry.trackDuration)
                            color: row.textColor
                            opacity: 0.8
                        }
                        IconButton {
                            id: options
                            objectName: "songOptionsButton"
                            iconName: "more_vert"
                            // the row's Menu key opens it: no Tab stop per row
                            focusPolicy: Qt.NoFocus
                            iconSize: 18
                            text: "Options for " + entry.trackName
                            icon.color: row.textColor
                            onClicked: {
                                songMenu.row = entry.index
                                songMenu.path = entry.path
                                // not popup(options, ...): that makes the row, which a move or
                                // removal destroys, the menu's parent
                                const at = options.mapToItem(view, 0, options.height)
                                songMenu.popup(at.x, at.y)
                            }
                        }
                        IconImage {
                            id: handle
                            objectName: "dragHandle"
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                            source: "qrc:/Harmora/App/assets/icons/drag_indicator.svg"
                            sourceSize: Qt.size(48, 48)
                            color: row.textColor
                            opacity: 0.6
                            HoverHandler {
                                cursorShape: Qt.SizeVerCursor
                            }
                            DragHandler {
                                id: handleDrag
                                target: null
                                xAxis.enabled: false
                                // neither the list's scrolling nor the row's swipe may take this drag over
                                grabPermissions: PointerHandler.CanTakeOverFromAnything
                                onActiveChanged: {
                                    if (active) {
                                        reorder.from = entry.index
                                        reorder.active = true
                                        return
                                    }
                                    const to = view.gapIndexAt(entry.y - list.originY + entry.height / 2 + activeTranslation.y)
                                    const from = reorder.from
                                    reorder.active = false
                                    reorder.from = -1
                                    reorder.to = -1
                                    view.drop(from, to)
                                }
                                onActiveTranslationChanged: if (active)
                                    reorder.to = view.gapIndexAt(entry.y - list.originY + entry.height / 2 + activeTranslation.y)
                            }
                        }
                    }
                }
            }

            // where the dragged row would land
            Rectangle {
                objectName: "dropIndicator"
                visible: reorder.active && reorder.to >= 0
                x: 0
                y: list.originY + reorder.to * view.rowHeight - 1
                width: list.width
                height: 2
                z: 20
                color: ThemeProvider.theme.accent
            }

            AppMenu {
                id: songMenu
                objectName: "playlistSongMenu"
                parent: view
                property int row: -1
                property string path
                property var state: ({})
                onAboutToShow: state = SongActions.menuState(path)
                MenuItem {
                    objectName: "menuPlay"
                    text: "Play"
                    Accessible.name: text
                    Accessible.onPressAction: triggered()
                    onTriggered: view.play(songMenu.row, songMenu.path)
                }
                MenuItem {
                    objectName: "menuPlayNext"
                    text: "Play next"
                    Accessible.name: text
                    Accessible.onPressAction: triggered()
                    onTriggered: SongActions.playNext(songMenu.path)
                }
                MenuItem {
                    objectName: "menuFavorite"
                    text: songMenu.state.favorite ? "Remove from favorites" : "Add to favorites"
                    Accessible.name: text
                    Accessible.onPressAction: triggered()
                    onTriggered: SongActions.toggleFavorite(songMenu.path)
                }
                MenuSeparator {}
                MenuItem {
                    objectName: "moveUpItem"
                    text: "Move up"
                    enabled: songMenu.row > 0
                    Accessible.name: text
                    Accessible.description: enabled ? "" : "Unavailable"
                    Accessible.onPressAction: if (enabled) triggered()
                    onTriggered: Playlists.moveSong(songMenu.row, songMenu.row - 1)
                }
                MenuItem {
                    objectName: "moveDownItem"
                    text: "Move down"
                    enabled: songMenu.row >= 0 && songMenu.row < list.count - 1
                    Accessible.name: text
                    Accessible.description: enabled ? "" : "Unavailable"
                    Accessible.onPressAction: if (enabled) triggered()
                    onTriggered: Playlists.moveSong(songMenu.row, songMenu.row + 2)
                }
                MenuItem {
                    objectName: "removeSongItem"
                    text: "Remove"
                    Accessible.name: text
                    Accessible.onPressAction: triggered()
                    onTriggered: view.askRemove(songMenu.row, songMenu.path, null)
                }
                MenuSeparator {}
                MenuItem {
                    objectName: "menuGoToAlbum"
                    text: "Go to album"
                    enabled: songMenu.state.album === true
                    Accessible.name: text
                    Accessible.description: enabled ? "" : "Unavailable"
                    Accessible.onPressAction: if (enabled) triggered()
                    onTriggered: SongActions.goToAlbum(songMenu.path)
                }
                MenuItem {
                    objectName: "menuGoToArtist"
                    text: "Go to artist"
                    enabled: songMenu.state.artist === true
                    Accessible.name: text
                    Accessible.description: enabled ? "" : "Unavailable"
                    Accessible.onPressAction: if (enabled) triggered()
                    onTriggered: SongActions.goToArtist(songMenu.path)
                }
                MenuItem {
                    objectName: "menuShowInFolder"
                    text: "Show in folder"
                    Accessible.name: text
                    Accessible.onPressAction: triggered()
                    onTriggered: SongActions.showInFolder(songMenu.path)
                }
                MenuItem {
                    objectName: "menuExport"
                    text: "Export at " + SongExport.frequencyText + "…"
                    Accessible.name: text
                    Accessible.onPressAction: triggered()
                    onTriggered: SongExport.exportSong(songMenu.path)
                }
            }
        }
    }

    ConfirmRemoveSongDialog {
        id: confirmRemove
    }
    NotPlatformSongDialog {
        id: notPlatform
    }
}
