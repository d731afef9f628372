pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// The library's shown songs, one row each; a double-click or Enter plays the list from that row.
ListView {
    id: list
    objectName: "songListView"

    model: LibraryProvider.songs
    clip: true
    reuseItems: true
    activeFocusOnTab: true
    keyNavigationEnabled: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    Accessible.role: Accessible.List
    Accessible.name: "Songs"

    delegate: ItemDelegate {
        id: row
        required property int index
        required property string trackName
        required property var artistNames
        required property var trackDuration

        readonly property bool playing: PlayerProvider.isSongSelected(PlayerProvider.currentPlaylistName, index)
                                        && PlayerProvider.currentPlaylistName === "LibraryPlaylist"

        width: ListView.view.width
        height: 52
        highlighted: ListView.isCurrentItem
        text: trackName
        Accessible.name: trackName
        Accessible.onPressAction: PlayerProvider.playLibrarySongAt(index)

        contentItem: RowLayout {
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    text: row.trackName
                    elide: Text.ElideRight
                    color: row.playing ? row.Material.accent : row.Material.foreground
                }
                Label {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: row.artistNames || ""
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    opacity: 0.6
                }
            }
            Label {
                Layout.preferredWidth: 60
                horizontalAlignment: Text.AlignRight
                text: Format.duration(row.trackDuration)
                opacity: 0.7
            }
        }
        onClicked: list.currentIndex = index
        onDoubleClicked: PlayerProvider.playLibrarySongAt(index)
        Keys.onReturnPressed: PlayerProvider.playLibrarySongAt(index)
        Keys.onEnterPressed: PlayerProvider.playLibrarySongAt(index)
    }
}
