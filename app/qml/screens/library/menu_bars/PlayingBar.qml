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

    // Narrow windows drop the secondary controls (favourite, add to playlist, the volume slider)
    // and shorten the progress bar before the now-playing block gives up any width.
    readonly property bool compact: width < 980
    readonly property int searchWidth: width < 880 ? 160 : 220

    // Now playing at the left, the search box at the right, each beside the centred controls.
    NowPlayingInfo {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        width: Math.max(0, (bar.width - controls.width) / 2 - 12 - 16)
    }

    // Ctrl+F and "/" open the search box from anywhere in the library.
    function focusSearch() {
        searchBox.forceActiveFocus(Qt.ShortcutFocusReason)
        searchBox.selectAll()
    }

    // The controls over the progress bar, centred on the whole bar.
    ColumnLayout {
        id: controls
        anchors.centerIn: parent
        spacing: 0

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 0

            IconButton {
                objectName: "favoriteButton"
                visible: bar.hasSong && !bar.compact
                implicitWidth: 26
                implicitHeight: 26
                iconSize: 18
                iconName: NowPlaying.isFavorite ? "heart" : "heart_outline"
                icon.color: NowPlaying.isFavorite ? Material.accent : Material.foreground
                text: NowPlaying.isFavorite ? "Remove from favorites" : "Add to favorites"
                onClicked: NowPlaying.toggleFavorite()
            }
            Item { visible: bar.hasSong && !bar.compact; implicitWidth: 4 }
            AddToPlaylistMenu {
                visible: bar.hasSong && !bar.compact
                songPath: bar.hasSong ? (bar.song.path || "") : ""
            }
            Item { visible: bar.hasSong && !bar.compact; implicitWidth: 8 }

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
                FocusRing { inset: 0 }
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
            Item { implicitWidth: 4 }
            VolumeControl {}
        }

        ProgressBar {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: bar.compact ? 300 : 440
            visible: bar.hasSong
            trackDuration: bar.song.trackDuration
        }
        Item {
            visible: !bar.hasSong
            implicitHeight: 14
            implicitWidth: bar.compact ? 300 : 440
        }
    }

    // after the controls: Tab goes through the bar from left to right
    SearchBox {
        id: searchBox
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: bar.searchWidth
    }

    FrequenciesDialog {
        id: frequenciesDialog
    }

    PlayingBarMoreOptions {
        id: playModeMenu
    }

    // Enter opens a new search page over the library for the box's text; the box keeps it.
    // One step of the wheel or of Ctrl+Up/Down.
    function stepVolume(steps) {
        PlayerProvider.volume = Math.max(0, Math.min(1, Math.round((PlayerProvider.volume + steps * 0.05) * 100) / 100))
    }

    // A speaker that mutes and restores on a click, with the level's slider beside it; the wheel
    // over either changes the level.
    component VolumeControl: RowLayout {
        spacing: 0
        IconButton {
            objectName: "muteButton"
            readonly property real level: PlayerProvider.muted ? 0 : PlayerProvider.volume
            iconName: level === 0 ? "volume_off" : level < 0.5 ? "volume_down" : "volume_up"
            iconSize: 20
            text: PlayerProvider.muted ? "Unmute" : "Mute"
            tip: PlayerProvider.muted ? "Muted" : "Volume " + Math.round(PlayerProvider.volume * 100) + " %"
            onClicked: PlayerProvider.muted = !PlayerProvider.muted
            WheelHandler {
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                onWheel: (event) => bar.stepVolume(event.angleDelta.y > 0 ? 1 : event.angleDelta.y < 0 ? -1 : 0)
            }
        }
        Slider {
            id: volumeSlider
            objectName: "volumeSlider"
            visible: !bar.compact
            implicitWidth: 84
            implicitHeight: 28
            padding: 4
            from: 0
            to: 1
            stepSize: 0.05
            wheelEnabled: true
            focusPolicy: Qt.TabFocus
            // a drag, a key, the wheel or the accessibility tree; the binding's own updates
            // (a mute shows 0) equal what is set already
            onValueChanged: if (value !== (PlayerProvider.muted ? 0 : PlayerProvider.volume)) PlayerProvider.volume = value
            FocusRing { inset: 0 }
            Accessible.name: "Volume"
            // the value read aloud and set from the accessibility tree is the level in 0..1
            Binding on value {
                when: !volumeSlider.pressed
                value: PlayerProvider.muted ? 0 : PlayerProvider.volume
                restoreMode: Binding.RestoreNone
            }
        }
    }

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
        clip: true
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
