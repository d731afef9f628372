import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// "Sort By": four orders for the shown songs. The choice is neither stored nor marked.
Button {
    id: button
    objectName: "sortSongsMenu"
    flat: true
    text: "Sort By"
    font.capitalization: Font.MixedCase
    font.pixelSize: 15
    Accessible.name: text
    Accessible.onPressAction: clicked()
    onClicked: menu.popup(button, 0, button.height)

    AppMenu {
        id: menu
        Repeater {
            model: [
                { label: "Song title - ascending", value: "title-ascending" },
                { label: "Song title - descending", value: "title-descending" },
                { label: "Duration - ascending", value: "duration-ascending" },
                { label: "Duration - descending", value: "duration-descending" }
            ]
            MenuItem {
                required property var modelData
                objectName: "sort_" + modelData.value
                text: modelData.label
                Accessible.name: text
                Accessible.onPressAction: triggered()
                onTriggered: LibraryProvider.sortSongs(modelData.value)
            }
        }
    }
}
