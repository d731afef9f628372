import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harmora.App

// The music folders, each with a button that removes it at once.
Item {
    id: tiles
    objectName: "foldersListTiles"
    implicitWidth: 300
    implicitHeight: 220

    Label {
        objectName: "noFoldersText"
        anchors.centerIn: parent
        visible: LibraryProvider.folderPaths.length === 0
        text: "No folders found"
    }

    ListView {
        objectName: "foldersList"
        // The view's own highlight is an empty item; animated, it kept the window redrawing.
        highlightMoveDuration: 0
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        clip: true
        visible: LibraryProvider.folderPaths.length > 0
        model: LibraryProvider.folderPaths
        Accessible.role: Accessible.List
        Accessible.name: "Music folders"
        ScrollBar.vertical: ScrollBar {}
        delegate: RowLayout {
            id: row
            required property string modelData
            width: ListView.view.width
            height: 44
            spacing: 8
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                text: row.modelData
                elide: Text.ElideMiddle
            }
            IconButton {
                objectName: "removeFolderButton"
                text: "Remove " + row.modelData
                iconName: "cancel"
                iconSize: 20
                onClicked: LibraryProvider.removeFolder(row.modelData)
            }
        }
    }
}
