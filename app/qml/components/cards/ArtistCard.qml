import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// One artist of a grid: the picture (the logo while there is none), the name and the song count.
ItemDelegate {
    id: card
    property string name
    property var imageUrl
    property var totalSongs

    padding: 0
    Accessible.role: Accessible.Button
    Accessible.name: "Open artist " + name
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Pane {
        Material.elevation: 10
        Material.background: ThemeProvider.theme.card
        padding: 0
        Rectangle {
            anchors.fill: parent
            color: card.hovered || card.visualFocus ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
        }
    }

    // 7 : 3 from top to bottom
    contentItem: ColumnLayout {
        clip: true
        spacing: 0
        AlbumArtwork {
            Layout.fillWidth: true
            Layout.preferredHeight: card.height * 0.7
            artwork: card.imageUrl || ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 6
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: card.name
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.pixelSize: 14
            }
            Label {
                Layout.fillWidth: true
                visible: text !== ""
                text: Format.songCount(card.totalSongs)
                elide: Text.ElideRight
                font.pixelSize: 11
                opacity: 0.7
            }
            Item { Layout.fillHeight: true }
        }
    }
}
