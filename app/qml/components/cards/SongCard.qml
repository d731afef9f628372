import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// One song of a grid: its artwork over the title, artists, genre and duration. Pressing it plays.
ItemDelegate {
    id: card

    property string trackName
    property var artistNames
    property string genre
    property var trackDuration
    // What the artwork service answered for this song (asked by the grid when the card is made).
    property string artwork
    // The artwork's part of the height; a short card gives its text more room.
    property real artworkShare: 0.75
    // its music folder is away: shown dimmed, and a press says why it does not play
    property bool available: true

    readonly property string artists: artistNames || ""
    padding: 0
    // white on the accent blue of the card, in the light theme too
    Material.foreground: "white"
    Accessible.role: Accessible.Button
    Accessible.name: "Play " + trackName + " by " + (artists !== "" ? artists : "unknown artist")
    Accessible.description: available ? "" : "Folder missing"
    Accessible.onPressAction: clicked()
    opacity: available ? 1 : 0.45
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // The song's menu (right button, Menu key, Shift+F10) when the list sets `songMenu`:
    // {path, play: function, remove: function or absent}.
    property var songMenu: null
    function openContextMenu(atPointer) {
        if (!songMenu)
            return
        const menu = songMenuComponent.createObject(card, {
            path: songMenu.path, play: songMenu.play || null, remove: songMenu.remove || null })
        menu.closed.connect(menu.destroy)
        if (atPointer === true)
            menu.popup()
        else
            menu.popup(card, card.width / 4, card.height / 2)
    }
    // not a TapHandler: Qt 6.4's delegates take the right button as a click too, and the
    // menu would come with the card opened or the song played
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        enabled: card.songMenu !== null
        onClicked: card.openContextMenu(true)
    }
    Component {
        id: songMenuComponent
        SongContextMenu {}
    }

    // a drawn shadow: the style's elevation effect costs a texture per card, too much for a
    // grid of thousands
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

    contentItem: Item {
        clip: true
        AlbumArtwork {
            id: art
            objectName: "songCardArtwork"
            width: parent.width
            height: parent.height * card.artworkShare
            artwork: card.artwork
        }
        RowLayout {
            anchors.top: art.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 6
            spacing: 6
            Rectangle {
                objectName: "songCardBadge"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                implicitWidth: 26
                implicitHeight: 26
                radius: 13
                // the card is the theme's primary colour too: a darker disc stands out on it
                color: Qt.darker(ThemeProvider.theme.card, 1.6)
                Image {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    source: "qrc:/Harmora/App/assets/icons/music_note.svg"
                    sourceSize: Qt.size(32, 32)
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    text: card.trackName
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    lineHeight: 0.9
                }
                Label {
                    Layout.fillWidth: true
                    text: card.artists
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    opacity: 0.7
                }
                Item { Layout.fillHeight: true }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: card.genre
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        opacity: 0.7
                    }
                    Label {
                        text: Format.duration(card.trackDuration)
                        font.pixelSize: 11
                        opacity: 0.7
                    }
                }
            }
        }
    }
}
