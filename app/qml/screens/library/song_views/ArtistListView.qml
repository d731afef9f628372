import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// The "Artists" section: the open artist, or the artists of the chosen genre as cards or rows
// once the library is ready.
Item {
    id: view
    objectName: "artistListView"

    // An artist's menu: open its songs, play them from the first, or export them retuned.
    function artistMenu(index, item, atPointer) {
        itemMenu.createObject(view, { entries: [
            { text: "Open", run: () => LibraryProvider.showArtistSongsAt(index) },
            { text: "Play", run: () => { LibraryProvider.showArtistSongsAt(index); SongViews.playArtistSongAt(0) } },
            { text: "Export at " + SongExport.frequencyText + "…", run: () => SongExport.exportArtist(index) },
        ] }).show(item, atPointer)
    }
    Component {
        id: itemMenu
        ItemMenu {}
    }

    // a full build shows its progress under the header: no spinner for minutes
    DelayedBusyIndicator {
        waiting: !LibraryProvider.showingArtistSongs && !LibraryProvider.libraryReady && !LibraryProvider.isScanning
    }

    Loader {
        anchors.fill: parent
        sourceComponent: LibraryProvider.showingArtistSongs ? playing
                         : !LibraryProvider.libraryReady ? null
                         : (ThemeProvider.isListView ? listForm : gridForm)
    }

    Component {
        id: playing
        ArtistPlayingView {}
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
                objectName: "artistGrid"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                model: LibraryProvider.artists
                Accessible.name: "Artists"
                delegate: Item {
                    id: cell
                    required property int index
                    required property string name
                    required property var imageUrl
                    required property var totalSongs
                    width: grid.cellWidth
                    height: grid.cellHeight
                    ArtistCard {
                        // a removed row's delegate waits for reuse hidden only by culling, which the
                        // accessibility tree does not see
                        visible: cell.index >= 0
                        x: grid.cardX(cell.index)
                        width: grid.cardWidth
                        height: grid.cardHeight
                        name: cell.name
                        imageUrl: cell.imageUrl
                        totalSongs: cell.totalSongs
                        onClicked: LibraryProvider.showArtistSongsAt(cell.index)
                        function openContextMenu(atPointer) { view.artistMenu(cell.index, this, atPointer) }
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
                objectName: "artistList"
                // The view's own highlight is an empty item; animated, it kept the window redrawing.
                highlightMoveDuration: 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                model: LibraryProvider.artists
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
                Accessible.name: "Artists"
                EndOfListWatch { id: listEnd; flickable: list }
                delegate: SongRow {
                    required property int index
                    required property string name
                    required property var totalSongs
                    // hidden while waiting for reuse after its row was removed (see the grid)
                    visible: index >= 0
                    width: ListView.view.width
                    trackName: name
                    artistNames: Format.songCount(totalSongs)
                    trailingWidth: 0
                    onClicked: LibraryProvider.showArtistSongsAt(index)
                    function openContextMenu(atPointer) { view.artistMenu(index, this, atPointer) }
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
