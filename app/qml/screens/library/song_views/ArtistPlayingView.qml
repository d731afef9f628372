import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harmora.App

// The open artist: its name, a strip of its albums (a tile opens and plays the album in the
// "Albums" section), then its songs, which play only when tapped.
ColumnLayout {
    id: view
    objectName: "artistPlayingView"
    spacing: 8
    visible: SongViews.hasArtistPlaylist

    RowLayout {
        objectName: "artistSongsTitle"
        visible: SongViews.selectedArtistName !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 8
        IconButton {
            objectName: "artistBackButton"
            iconName: "arrow_back"
            text: "Back to artists"
            onClicked: LibraryProvider.stopShowingArtist()
        }
        Label {
            Layout.fillWidth: true
            text: SongViews.selectedArtistName
            font.pixelSize: 18
            elide: Text.ElideRight
        }
    }

    ListView {
        id: strip
        objectName: "artistAlbumStrip"
        // The view's own highlight is an empty item; animated, it kept the window redrawing.
        highlightMoveDuration: 0
        Layout.fillWidth: true
        Layout.preferredHeight: 170
        Layout.leftMargin: 12
        visible: count > 0
        orientation: ListView.Horizontal
        spacing: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: SongViews.artistAlbums
        Accessible.role: Accessible.List
        Accessible.name: "Albums of " + SongViews.selectedArtistName
        ScrollBar.horizontal: ScrollBar {}
        delegate: ItemDelegate {
            id: tile
            required property var modelData
            width: 160
            height: 160
            padding: 0
            Accessible.role: Accessible.Button
            Accessible.name: "Open album " + modelData.albumName
            Accessible.onPressAction: clicked()
            onClicked: SongViews.openArtistAlbum(modelData.index)
            contentItem: Item {
                AlbumArtwork {
                    anchors.fill: parent
                    artwork: tile.modelData.albumArt
                }
                AccentTag {
                    x: 10
                    y: parent.height - 15 - height
                    width: 140
                    text: tile.modelData.albumName
                    font.pixelSize: 16
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    DetailSongList {
        objectName: "artistSongList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        model: SongViews.artistSongs
        Accessible.name: SongViews.selectedArtistName
        onPlayRequested: row => SongViews.playArtistSongAt(row)
    }
}
