import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Harmora.App

// One song of a list: a note icon, the title over the artists (left out when unknown), and a
// trailing group the list fills in. A selected row is white on the selection blue.
ItemDelegate {
    id: row

    property string trackName
    property var artistNames
    property bool selected: false
    // its music folder is away: shown dimmed, and a press says why it does not play
    property bool available: true
    // an album's track number, shown in place of the note; 0 shows the note
    property int number: 0
    // Search shows the artists text as stored, "<unknown>" included.
    property bool keepsUnknownArtist: false
    property int trailingWidth: 120
    default property alias trailing: trailingRow.data

    readonly property color selectionColor: "#1E6FD9"
    readonly property string artists: artistNames && (keepsUnknownArtist || artistNames !== "<unknown>") ? artistNames : ""
    readonly property color textColor: selected ? "white" : Material.foreground

    height: 56
    text: trackName
    Accessible.name: trackName
    Accessible.description: !enabled ? "Unavailable" : (available ? "" : "Folder missing")
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    // a pressed row becomes the list's current one: the keyboard goes on from there
    onPressed: if (ListView.view && typeof row.index === "number") ListView.view.currentIndex = row.index

    // The song's menu (right button, Menu key, Shift+F10) when the list sets `songMenu`:
    // {path, play: function, remove: function or absent}.
    property var songMenu: null
    function openContextMenu(atPointer) {
        if (!songMenu)
            return
        const menu = songMenuComponent.createObject(row, {
            path: songMenu.path, play: songMenu.play || null, remove: songMenu.remove || null })
        menu.closed.connect(menu.destroy)
        if (atPointer === true)
            menu.popup()
        else
            menu.popup(row, row.width / 4, row.height / 2)
    }
    // not a TapHandler: Qt 6.4's delegates take the right button as a click too, and the
    // menu would come with the card opened or the song played
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        enabled: row.songMenu !== null
        onClicked: row.openContextMenu(true)
    }
    Component {
        id: songMenuComponent
        SongContextMenu {}
    }

    FocusRing { inset: 1 }

    background: Rectangle {
        color: row.selected ? row.selectionColor
                            : (row.hovered || row.visualFocus ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent")
    }

    contentItem: RowLayout {
        spacing: 12
        opacity: row.enabled && row.available ? 1 : 0.4
        Label {
            objectName: "trackNumber"
            visible: row.number > 0
            Layout.preferredWidth: 20
            horizontalAlignment: Text.AlignRight
            text: row.number
            color: row.textColor
            opacity: row.selected ? 1 : 0.7
        }
        IconImage {
            visible: row.number <= 0
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            source: "qrc:/Harmora/App/assets/icons/music_note.svg"
            sourceSize: Qt.size(40, 40)
            color: row.textColor
            opacity: row.selected ? 1 : 0.6
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: row.trackName
                color: row.textColor
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: row.artists !== ""
                text: row.artists
                color: row.textColor
                elide: Text.ElideRight
                font.pixelSize: 12
                opacity: 0.7
            }
        }
        RowLayout {
            id: trailingRow
            Layout.preferredWidth: row.trailingWidth
            Layout.maximumWidth: row.trailingWidth
            spacing: 0
        }
    }
}
