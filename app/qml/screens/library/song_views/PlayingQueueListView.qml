pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// The "Playing Queue" section: what the player plays, in its order. While playing, the list
// brings the current song to the top. Songs added on another kind of device cannot be played.
Item {
    id: view
    objectName: "playingQueueListView"
    readonly property int count: list.count

    // a full build shows its progress under the header: no spinner for minutes
    DelayedBusyIndicator {
        waiting: !LibraryProvider.libraryReady && !LibraryProvider.isScanning
    }

    ListView {
        id: list
        objectName: "playingQueueList"
        // The view's own highlight is an empty item; animated, it kept the window redrawing.
        highlightMoveDuration: 0
        anchors.fill: parent
        visible: LibraryProvider.libraryReady
        model: SongViews.queue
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
        Accessible.name: "Playing Queue"

        readonly property int rowHeight: 56
        readonly property bool following: follow.running

        delegate: SongRow {
            id: row
            required property int index
            required trackName
            required artistNames
            required property var trackDuration
            required property string path
            required property var platform

            width: ListView.view.width
            height: list.rowHeight
            trailingWidth: 82
            enabled: platform === SongViews.platform
            selected: PlayerProvider.currentSongInfo.path === path
            onClicked: SongViews.playQueueAt(index)
            songMenu: ({ path: path, play: () => SongViews.playQueueAt(row.index) })

            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                rightPadding: 12
                text: Format.duration(row.trackDuration)
                color: row.textColor
                opacity: 0.8
            }
        }

        // Rows are all one height, so the current row's place is known without building the rows
        // before it.
        NumberAnimation {
            id: follow
            target: list
            property: "contentY"
            duration: 2000
            easing.type: Easing.InOutBack
        }

        function followCurrentSong() {
            const index = PlayerProvider.currentSongIndex
            if (!PlayerProvider.isPlaying || !view.visible || !list.visible || index < 0 || index >= list.count)
                return
            const last = Math.max(0, list.contentHeight - list.height)
            const target = list.originY + Math.min(index * list.rowHeight, last)
            if (Math.abs(list.contentY - target) < 0.5 || (follow.running && follow.to === target))
                return
            follow.stop()
            follow.from = list.contentY
            follow.to = target
            follow.start()
        }
    }

    // Every change of the player or the library is a chance to follow the current song.
    Connections {
        target: PlayerProvider
        function onChanged() { Qt.callLater(list.followCurrentSong) }
    }
    Connections {
        target: LibraryProvider
        function onContentChanged() { Qt.callLater(list.followCurrentSong) }
    }
    Component.onCompleted: Qt.callLater(list.followCurrentSong)
}
