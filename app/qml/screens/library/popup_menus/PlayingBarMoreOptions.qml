import QtQuick
import QtQuick.Controls
import Harmora.App

// The four play modes, opened over the play-mode button. Whatever the current mode, the menu
// opens at the same place: its top edge 250 units minus half the button's height above it.
AppMenu {
    id: menu
    objectName: "playingBarMoreOptions"

    readonly property var modes: [
        { icon: "disc", label: "  Normal playback" },
        { icon: "shuffle", label: "  Shuffle all" },
        { icon: "repeat_one", label: "  Repeat one" },
        { icon: "repeat", label: "  Repeat all" }
    ]

    topPadding: 8
    bottomPadding: 8
    currentIndex: PlayerProvider.playMode

    // The popup is kept inside the window.
    margins: 0

    // Opens above `button`, in the menu's parent's coordinates.
    function openAbove(button) {
        const at = button.mapToItem(menu.parent, 0, 0)
        x = at.x
        y = at.y - 250 + button.height / 2
        currentIndex = PlayerProvider.playMode
        open()
    }

    Repeater {
        model: menu.modes
        MenuItem {
            required property var modelData
            required property int index
            objectName: "playMode" + index
            height: 48
            text: modelData.label
            icon.source: "qrc:/Harmora/App/assets/icons/" + modelData.icon + ".svg"
            highlighted: index === PlayerProvider.playMode
            Accessible.name: text.trim()
            Accessible.onPressAction: triggered()
            onTriggered: PlayerProvider.choosePlayMode(index)
        }
    }
}
