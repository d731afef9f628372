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
    // white on the accent blue of the card, in the light theme too
    Material.foreground: "white"
    Accessible.role: Accessible.Button
    Accessible.name: "Open artist " + name
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // a drawn shadow, as on the song cards
    background: Item {
        Rectangle {
            x: 1
            y: 3
            width: parent.width
            height: parent.height
            radius: 4
            color: Qt.rgba(0, 0, 0, 0.45)
        }
        Rectangle {
            anchors.fill: parent
            radius: 4
            color: card.hovered || card.visualFocus ? Qt.lighter(ThemeProvider.theme.card, 1.15) : ThemeProvider.theme.card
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
