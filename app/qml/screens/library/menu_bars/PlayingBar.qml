import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Harmora.App

// The strip at the bottom of the library screen: what plays, the transport controls, the
// frequency and play-mode buttons, the progress bar and the search box.
Item {
    id: bar
    objectName: "playingBar"

    readonly property var song: PlayerProvider.currentSongInfo
    readonly property bool hasSong: PlayerProvider.hasCurrentSong
    readonly property color dim: Qt.rgba(Material.foreground.r, Material.foreground.g, Material.foreground.b, 0.4)

    implicitHeight: 62 + 8
    implicitWidth: 960

    // Back layer: now playing at the left, the search box at the right (3 : 5 : 2).
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 0

        NowPlayingInfo {
            Layout.preferredWidth: 3
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        Item {
            Layout.preferredWidth: 5
            Layout.fillWidth: true
        }
        Item {
            Layout.preferredWidth: 2
            Layout.fillWidth: true
            Layout.fillHeight: true
            // always 220 wide: in a narrow window it reaches into the empty middle rather than
            // taking space from the now-playing block (a minimum width here would take most of it)
            SearchBox {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 220
            }
        }
    }

    // Front layer: the controls over the progress bar, centred on the whole bar.
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 0

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 0

            IconButton {
                objectName: "favoriteButton"
                visible: bar.hasSong
                implicitWidth: 26
                implicitHeight: 26
                iconSize: 18
                iconName: NowPlaying.isFavorite ? "heart" : "heart_outline"
                icon.color: NowPlaying.isFavorite ? Material.accent : Material.foreground
                text: NowPlaying.isFavorite ? "Remove from favorites" : "Add to favorites"
                onClicked: NowPlaying.toggleFavorite()
            }
            Item { visible: bar.hasSong; implicitWidth: 4 }
            AddToPlaylistMenu {
                visible: bar.hasSong
                songPath: bar.hasSong ? (bar.song.path || "") : ""
            }
            Item { visible: bar.hasSong; implicitWidth: 8 }

            IconButton {
                objectName: "previousButton"
                iconName: "skip_previous"
                iconSize: 22
                text: "Previous track"
                enabled: bar.hasSong
                onClicked: PlayerProvider.previous()
            }
            IconButton {
                objectName: "playButton"
                iconName: PlayerProvider.isPlaying ? "pause_circle" : "play_circle"
                iconSize: 36
                text: PlayerProvider.isPlaying ? "Pause" : "Play"
                enabled: bar.hasSong
                onClicked: PlayerProvider.togglePlay()
            }
            IconButton {
                objectName: "nextButton"
                iconName: "skip_next"
                iconSize: 22
                text: "Next track"
                enabled: bar.hasSong
                onClicked: PlayerProvider.next()
            }
            Item { implicitWidth: 8 }

            Button {
                id: frequencyButton
                objectName: "frequencyButton"
                flat: true
                topInset: 0
                bottomInset: 0
                implicitHeight: 28
                leftPadding: 8
                rightPadding: 8
                font.pixelSize: 12
                font.capitalization: Font.MixedCase
                text: PlayerProvider.frequencies[PlayerProvider.frequencyIndex] + " Hz"
                background: Rectangle {
                    radius: 6
                    color: "transparent"
                    border.color: bar.dim
                }
                Accessible.name: "Reference frequency " + text
                Accessible.onPressAction: clicked()
                onClicked: frequenciesDialog.open()
            }
            Item { implicitWidth: 6 }

            IconButton {
                id: playModeButton
                objectName: "playModeButton"
                iconName: ["disc", "shuffle", "repeat_one", "repeat"][PlayerProvider.playMode]
                iconSize: 20
                text: "Play mode"
                tip: playModeMenu.modes[PlayerProvider.playMode].label.trim()
                tipHidden: playModeMenu.visible
                onClicked: playModeMenu.openAbove(playModeButton)
            }
        }

        ProgressBar {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 440
            visible: bar.hasSong
            trackDuration: bar.song.trackDuration
        }
        Item {
            visible: !bar.hasSong
            implicitHeight: 14
        }
    }

    FrequenciesDialog {
        id: frequenciesDialog
    }

    PlayingBarMoreOptions {
        id: playModeMenu
    }

    // Enter opens a new search page over the library for the box's text; the box keeps it.
    component SearchBox: TextField {
        id: searchBox
        objectName: "searchBox"
        readonly property bool dark: ThemeProvider.theme.dark
        height: 28
        topPadding: 0
        bottomPadding: 0
        leftPadding: 8
        rightPadding: 8
        verticalAlignment: TextInput.AlignVCenter
        font.pixelSize: 12
        // white on the dark theme's bar; the light theme's bar would hide white text
        color: dark ? "white" : Material.foreground
        placeholderText: "Search"
        placeholderTextColor: Qt.rgba(color.r, color.g, color.b, 0.5)
        EnterKey.type: Qt.EnterKeySearch
        Accessible.name: "Search"
        background: Rectangle {
            radius: 6
            color: searchBox.dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.05)
            border.width: 1
            border.color: searchBox.activeFocus ? ThemeProvider.theme.accent : Qt.rgba(searchBox.color.r, searchBox.color.g, searchBox.color.b, 0.25)
        }
        // the first search after a library change lower-cases its titles: done while the user types
        onActiveFocusChanged: if (activeFocus) SearchProvider.prepare()
        // the last page, closed or open; a new search replaces it
        property var page: null
        onAccepted: {
            if (page)
                page.destroy()
            SearchProvider.updateTerm(text)
            page = searchPage.createObject(bar, { query: text })
            page.open()
        }
    }

    Component {
        id: searchPage
        Search {}
    }

    component NowPlayingInfo: RowLayout {
        objectName: "nowPlayingInfo"
        spacing: 10

        Item {
            implicitWidth: 48
            implicitHeight: 48
            IconImage {
                anchors.centerIn: parent
                visible: !bar.hasSong
                color: bar.Material.foreground
                width: 28
                height: 28
                opacity: 0.3
                source: "qrc:/Harmora/App/assets/icons/music_note.svg"
                sourceSize: Qt.size(56, 56)
            }
            AlbumArtwork {
                objectName: "nowPlayingArtwork"
                anchors.fill: parent
                visible: bar.hasSong
                artwork: bar.hasSong ? NowPlaying.artwork : ""
                requestedWidth: 48
                // rounded corners, 6 units
                layer.enabled: true
                layer.effect: OpacityMask {
                    maskSource: Rectangle { width: 48; height: 48; radius: 6 }
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "nowPlayingTitle"
                Layout.fillWidth: true
                text: bar.hasSong ? (bar.song.trackName || "") : "No track selected"
                color: bar.hasSong ? Material.foreground : bar.dim
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "nowPlayingArtist"
                Layout.fillWidth: true
                visible: bar.hasSong
                text: bar.song.artistNames || ""
                color: bar.dim
                font.pixelSize: 11
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
