import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// One album of a grid: a thin strip, its artwork, then its name over its artists, in white.
ItemDelegate {
    id: card
    property string albumName
    property string artistNames
    property string albumArt

    padding: 0
    Accessible.role: Accessible.Button
    Accessible.name: "Open album " + albumName + " by " + artistNames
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

    // 1 : 7 : 3 from top to bottom
    contentItem: ColumnLayout {
        clip: true
        spacing: 0
        Item { Layout.fillWidth: true; Layout.preferredHeight: card.height / 11 }
        AlbumArtwork {
            Layout.fillWidth: true
            Layout.preferredHeight: card.height * 7 / 11
            artwork: card.albumArt
        }
        ColumnLayout {
            id: names
            Layout.fillWidth: true
            Layout.preferredHeight: card.height * 3 / 11
            Layout.margins: 6
            spacing: 0
            Label {
                Layout.fillWidth: true
                // a long name gives up its second line before the artist line is cut
                Layout.maximumHeight: Math.max(fontInfo.pixelSize * 1.4, names.height - artistLine.implicitHeight)
                text: card.albumName
                color: "white"
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.pixelSize: 14
            }
            Label {
                id: artistLine
                Layout.fillWidth: true
                text: card.artistNames
                color: "white"
                elide: Text.ElideRight
                font.pixelSize: 11
                opacity: 0.8
            }
            Item { Layout.fillHeight: true }
        }
    }
}
