import QtQuick
import QtQuick.Controls
import Harmora.App

// An album's or an artist's menu: a list of entries {text, run, enabled}, made when opened and
// destroyed when closed. Its parent is the view, never the card: a card the press also opened is
// gone with its delegate, and a menu parented to it would go too before it shows.
AppMenu {
    id: menu
    objectName: "itemContextMenu"
    property var entries: []

    Repeater {
        model: menu.entries
        MenuItem {
            required property var modelData
            text: modelData.text
            enabled: modelData.enabled !== false
            Accessible.name: text
            Accessible.description: enabled ? "" : "Unavailable"
            Accessible.onPressAction: if (enabled) triggered()
            onTriggered: modelData.run()
        }
    }

    // Opens a menu of `entries` on `item`: at the pointer, or at the item for the keyboard.
    function show(item, atPointer) {
        closed.connect(destroy)
        if (atPointer === true) {
            popup()
        } else {
            const at = item.mapToItem(parent, item.width / 4, item.height / 2)
            popup(at.x, at.y)
        }
    }
}
