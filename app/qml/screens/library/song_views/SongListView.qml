import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// The "Songs" section: the library's shown songs as rows or as a grid of cards ("List View" in
// the settings picks). Tapping a song plays the library's list from it.
Item {
    id: view
    objectName: "songListView"
    // how many songs the current form shows (tests and the end-of-list footer)
    readonly property int count: form.item ? form.item.count : 0

    // a full build shows its progress under the header: no spinner for minutes
    DelayedBusyIndicator {
        waiting: !LibraryProvider.libraryReady && !LibraryProvider.isScanning
    }

    Loader {
        id: form
        anchors.fill: parent
        active: LibraryProvider.libraryReady
        sourceComponent: ThemeProvider.isListView ? listForm : gridForm
    }

    Component {
        id: listForm
        ListView {
            id: list
            objectName: "songList"
            // The view's own highlight is an empty item; animated, it kept the window redrawing.
            highlightMoveDuration: 0
            model: LibraryProvider.songs
            clip: true
            reuseItems: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            ListFocusRing { view: list }
            // Enter plays or opens the current row; the Menu key opens its menu
            Keys.onReturnPressed: if (currentItem) currentItem.clicked()
            Keys.onEnterPressed: if (currentItem) currentItem.clicked()
            function openContextMenu() { if (currentItem && typeof currentItem.openContextMenu === "function") currentItem.openContextMenu(false) }
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "Songs"

            EndOfListWatch { id: endWatch; flickable: list }

            footer: EndOfListFooter {
                width: ListView.view.width
                hasItems: list.count > 0
                atEnd: endWatch.atEnd
            }

            delegate: SongRow {
                id: row
                required property int index
                required trackName
                required artistNames
                required property var trackDuration
                required property string path
                required available

                // hidden while waiting for reuse after its row was removed (see the grid)
                visible: index >= 0
                width: ListView.view.width
                selected: PlayerProvider.currentPlaylistName === "LibraryPlaylist"
                          && PlayerProvider.currentSongInfo.path === path
                onClicked: PlayerProvider.playLibrarySongAt(index)
                songMenu: ({ path: path, play: () => PlayerProvider.playLibrarySongAt(row.index) })

                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    rightPadding: 6
                    text: Format.duration(row.trackDuration)
                    color: row.textColor
                    opacity: 0.8
                }
                IconButton {
                    objectName: "playNextButton"
                    iconName: "queue_play_next"
                    iconSize: 18
                    text: "Play next"
                    icon.color: row.textColor
                    // the keyboard reaches it through the row's menu, not one Tab per row
                    focusPolicy: Qt.NoFocus
                    onClicked: PlayerProvider.playNextLibrarySongAt(row.index)
                }
                AddToPlaylistMenu {
                    songPath: row.path
                    focusPolicy: Qt.NoFocus
                    iconSize: 18
                    icon.color: row.textColor
                }
            }
        }
    }

    Component {
        id: gridForm
        ColumnLayout {
            id: gridPage
            readonly property alias count: grid.count
            spacing: 8

            PlayAllButton {
                Layout.leftMargin: 12
                Layout.topMargin: 8
            }

            CardGrid {
                id: grid
                objectName: "songGrid"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                model: LibraryProvider.songs
                Accessible.name: "Songs"

                delegate: Item {
                    id: cell
                    required property int index
                    required property string trackName
                    required property var artistNames
                    required property var genre
                    required property var trackDuration
                    required property bool available
                    required property string path
                    width: grid.cellWidth
                    height: grid.cellHeight
                    SongCard {
                        // a removed row's delegate waits for reuse hidden only by culling, which the
                        // accessibility tree does not see
                        visible: cell.index >= 0
                        x: grid.cardX(cell.index)
                        width: grid.cardWidth
                        height: grid.cardHeight
                        trackName: cell.trackName
                        artistNames: cell.artistNames
                        genre: cell.genre || ""
                        trackDuration: cell.trackDuration
                        available: cell.available
                        // the artwork service is asked each time a card is made
                        artwork: SongViews.shownSongArtwork(cell.index)
                        onClicked: PlayerProvider.playLibrarySongAt(cell.index)
                        songMenu: ({ path: cell.path, play: () => PlayerProvider.playLibrarySongAt(cell.index) })
                    }
                }
            }

            EndOfListFooter {
                Layout.fillWidth: true
                hasItems: grid.count > 0
                atEnd: grid.atEnd
            }
        }
    }
}
