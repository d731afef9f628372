import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// The round plus button floating over the playlists; it asks for a new playlist's name.
RoundButton {
    id: button
    objectName: "newPlaylistButton"
    // placed at 0.9 across and 0.78 down on -1..1 scales of the area it floats over
    x: parent ? (parent.width - width) * (0.9 + 1) / 2 : 0
    y: parent ? (parent.height - height) * (0.78 + 1) / 2 : 0
    z: 2
    width: 72
    height: 72
    highlighted: true
    Material.elevation: 6
    display: AbstractButton.IconOnly
    text: "New playlist"
    icon.source: "qrc:/Harmora/App/assets/icons/add.svg"
    icon.width: 48
    icon.height: 48
    ToolTip.visible: hovered
    ToolTip.text: text
    ToolTip.delay: 500
    Accessible.name: text
    Accessible.onPressAction: clicked()
    onClicked: dialog.open()

    NewPlaylistDialog {
        id: dialog
    }
}
