import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harmora.App

// The open album: a banner with its artwork in the large size, then its songs.
ColumnLayout {
    id: view
    objectName: "albumPlayingView"
    spacing: 0
    visible: SongViews.hasAlbumPlaylist

    readonly property var album: SongViews.selectedAlbum

    Item {
        objectName: "albumSongsTitle"
        Layout.fillWidth: true
        Layout.preferredHeight: 200
        visible: view.album.albumName !== undefined
        clip: true
        // under artwork that leaves the edges free (the logo), so that the white arrow and labels
        // never sit on the light theme's white
        Rectangle {
            anchors.fill: parent
            color: ThemeProvider.theme.card
        }
        AlbumArtwork {
            anchors.fill: parent
            artwork: SongViews.largeArtwork(view.album.albumArt || "")
            placeholderSide: 1024
        }
        // keeps the arrow readable on light artwork
        Rectangle {
            anchors.centerIn: backButton
            width: 36
            height: 36
            radius: 18
            color: Qt.rgba(0, 0, 0, 0.3)
        }
        IconButton {
            id: backButton
            objectName: "albumBackButton"
            x: 8
            y: 8
            iconName: "arrow_back"
            text: "Back to albums"
            icon.color: "white"
            onClicked: LibraryProvider.stopShowingAlbum()
        }
        AccentTag {
            x: 10
            y: parent.height - 50 - height
            visible: (view.album.artistNames || "") !== "<unknown>"
            text: view.album.artistNames || ""
            font.pixelSize: 16
        }
        AccentTag {
            objectName: "albumBannerName"
            x: 10
            y: parent.height - 5 - height
            width: Math.min(implicitWidth, parent.width - 20)
            text: view.album.albumName || ""
            font.pixelSize: 20
        }
    }

    DetailSongList {
        objectName: "albumSongList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        model: SongViews.albumSongs
        numbered: true
        Accessible.name: view.album.albumName || ""
        onPlayRequested: row => SongViews.playAlbumSongAt(row)
    }
}
