pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// The library's shown songs, one row each (list form). Clicking a row plays the library's list
// from it; "Play next" queues the song after the current one.
Item {
    id: view
    objectName: "songListView"
    readonly property alias count: list.count

    BusyIndicator {
        anchors.centerIn: parent
        visible: !LibraryProvider.libraryReady
        running: visible
        Material.accent: ThemeProvider.theme.primary
    }

    ListView {
        id: list
        anchors.fill: parent
        visible: LibraryProvider.libraryReady
        model: LibraryProvider.songs
        clip: true
        reuseItems: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: "Songs"

        // Whether the list is scrolled to (within 24 units of) its end; everything fitting counts.
        property bool atEnd: false
        function checkEnd() {
            const extent = contentHeight - height
            const end = extent <= 0 || contentY >= extent - 24
            if (end !== atEnd)
                atEnd = end
        }
        onMovementEnded: checkEnd()
        onContentYChanged: if (moving) checkEnd()

        footer: Label {
            objectName: "endOfListFooter"
            width: ListView.view.width
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 18
            bottomPadding: 8
            height: text === "" ? 8 : implicitHeight
            text: list.count === 0 ? "No music has been found" : (list.atEnd ? "End Of List" : "")
        }

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string trackName
            required property var artistNames
            required property var trackDuration
            required property string path

            readonly property bool playing: PlayerProvider.currentPlaylistName === "LibraryPlaylist"
                                            && PlayerProvider.currentSongInfo.path === path

            width: ListView.view.width
            height: 56
            highlighted: playing
            text: trackName
            Accessible.name: trackName
            Accessible.onPressAction: clicked()
            onClicked: PlayerProvider.playLibrarySongAt(index)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()

            contentItem: RowLayout {
                spacing: 12
                Image {
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    source: "qrc:/Harmora/App/assets/icons/music_note.svg"
                    sourceSize: Qt.size(40, 40)
                    opacity: 0.6
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: row.trackName
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        readonly property string artists: row.artistNames || ""
                        visible: artists !== "" && artists !== "<unknown>"
                        text: artists
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        opacity: 0.6
                    }
                }
                RowLayout {
                    Layout.preferredWidth: 120
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignRight
                        rightPadding: 6
                        text: Format.duration(row.trackDuration)
                        opacity: 0.7
                    }
                    IconButton {
                        objectName: "playNextButton"
                        iconName: "queue_play_next"
                        iconSize: 18
                        text: "Play next"
                        onClicked: PlayerProvider.playNextLibrarySongAt(row.index)
                    }
                    AddToPlaylistMenu {
                        songPath: row.path
                        iconSize: 18
                    }
                }
            }
        }
    }
}
