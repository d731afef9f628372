import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// The "Albums" section: the open album, or the albums of the chosen genre as cards or rows.
// Opening an album plays it.
Item {
    id: view
    objectName: "albumListView"

    // An album's menu: play it (opening an album plays it), its artist, its folder, a retuned copy.
    function albumMenu(index, item, atPointer) {
        itemMenu.createObject(view, { entries: [
            { text: "Play", run: () => LibraryProvider.showAlbumSongsAt(index) },
            { text: "Go to artist", run: () => SongActions.goToAlbumArtist(index) },
            { text: "Show in folder", run: () => SongActions.showAlbumInFolder(index) },
            { text: "Export at " + SongExport.frequencyText + "…", run: () => SongExport.exportAlbum(index) },
        ] }).show(item, atPointer)
    }
    Component {
        id: itemMenu
        ItemMenu {}
    }

    Loader {
        anchors.fill: parent
        sourceComponent: LibraryProvider.showingAlbumSongs ? playing : (ThemeProvider.isListView ? listForm : gridForm)
    }

    Component {
        id: playing
        AlbumPlayingView {}
    }

    Component {
        id: gridForm
        ColumnLayout {
            spacing: 8
            PlayAllButton {
                Layout.leftMargin: 12
                Layout.topMargin: 8
            }
            CardGrid {
                id: grid
                objectName: "albumGrid"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                model: LibraryProvider.albums
                Accessible.name: "Albums"
                delegate: Item {
                    id: cell
                    required property int index
                    required property string albumName
                    required property string artistNames
                    required property var albumArt
                    width: grid.cellWidth
                    height: grid.cellHeight
                    AlbumCard {
                        // a removed row's delegate waits for reuse hidden only by culling, which the
                        // accessibility tree does not see
                        visible: cell.index >= 0
                        x: grid.cardX(cell.index)
                        width: grid.cardWidth
                        height: grid.cardHeight
                        albumName: cell.albumName
                        artistNames: cell.artistNames
                        albumArt: cell.albumArt || ""
                        onClicked: LibraryProvider.showAlbumSongsAt(cell.index)
                        function openContextMenu(atPointer) { view.albumMenu(cell.index, this, atPointer) }
                        // not a TapHandler: Qt 6.4's delegates take the right button as a click too, and the
                        // menu would come with the card opened or the song played
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.RightButton
                            onClicked: parent.openContextMenu(true)
                        }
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

    Component {
        id: listForm
        ColumnLayout {
            spacing: 8
            PlayAllButton {
                Layout.leftMargin: 12
                Layout.topMargin: 8
            }
            ListView {
                id: list
                objectName: "albumList"
                // The view's own highlight is an empty item; animated, it kept the window redrawing.
                highlightMoveDuration: 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                model: LibraryProvider.albums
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
                Accessible.name: "Albums"
                EndOfListWatch { id: listEnd; flickable: list }
                delegate: SongRow {
                    required property int index
                    required property string albumName
                    required artistNames
                    // hidden while waiting for reuse after its row was removed (see the grid)
                    visible: index >= 0
                    width: ListView.view.width
                    trackName: albumName
                    trailingWidth: 0
                    onClicked: LibraryProvider.showAlbumSongsAt(index)
                    function openContextMenu(atPointer) { view.albumMenu(index, this, atPointer) }
                    // not a TapHandler: Qt 6.4's delegates take the right button as a click too, and the
                    // menu would come with the card opened or the song played
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: parent.openContextMenu(true)
                    }
                }
            }
            EndOfListFooter {
                Layout.fillWidth: true
                hasItems: list.count > 0
                atEnd: listEnd.atEnd
            }
        }
    }
}
