import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Harmora.App

// One playlist of the grid: the app's logo over its name. Pressing it opens the playlist.
ItemDelegate {
    id: card

    property string name
    // narrow windows draw the name row smaller
    readonly property bool compact: Window.width < 389

    padding: 0
    // white on the accent blue of the card, in the light theme too
    Material.foreground: "white"
    Accessible.role: Accessible.Button
    Accessible.name: "Open playlist " + name
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Pane {
        Material.elevation: 10
        Material.background: ThemeProvider.theme.card
        padding: 0
        Rectangle {
            anchors.fill: parent
            color: card.hovered || card.visualFocus ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent"
        }
    }

    contentItem: Item {
        clip: true
        Image {
            id: logo
            width: parent.width
            height: parent.height * 0.75
            source: "qrc:/Harmora/App/assets/images/logo_harmora.png"
            sourceSize: Qt.size(512, 512)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        RowLayout {
            anchors.top: logo.bottom
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width - 12)
            spacing: card.compact ? 4 : 8
            IconImage {
                Layout.preferredWidth: card.compact ? 16 : 22
                Layout.preferredHeight: card.compact ? 16 : 22
                source: "qrc:/Harmora/App/assets/icons/library_music.svg"
                sourceSize: Qt.size(44, 44)
                color: card.Material.foreground
            }
            Label {
                Layout.fillWidth: true
                Layout.maximumWidth: card.width - 44
                text: card.name
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.pixelSize: card.compact ? 12 : 15
            }
        }
    }
}
