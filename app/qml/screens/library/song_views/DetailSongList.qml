import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harmora.App

// The songs of an open album or artist: a row each, the playing song selected whichever list
// plays it; a tap asks for the row to be played.
ListView {
    id: list
    // The view's own highlight is an empty item; animated, it kept the window redrawing.
    highlightMoveDuration: 0
    signal playRequested(int row)
    // rows show their track number (an album)
    property bool numbered: false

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

    delegate: SongRow {
        id: row
        required property int index
        required trackName
        required artistNames
        required property var trackDuration
        required property string path
        required property var trackNumber
        required available

        width: ListView.view.width
        trailingWidth: 110
        selected: PlayerProvider.currentSongInfo.path === path
        number: list.numbered && trackNumber ? trackNumber : 0
        onClicked: list.playRequested(index)
        songMenu: ({ path: path, play: () => list.playRequested(row.index) })

        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            rightPadding: 6
            text: Format.duration(row.trackDuration)
            color: row.textColor
            opacity: 0.8
        }
        AddToPlaylistMenu {
            songPath: row.path
            iconSize: 18
            icon.color: row.textColor
        }
    }
}
