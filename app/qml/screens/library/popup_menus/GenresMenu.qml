pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// "Genre": filters songs, albums and artists to one genre; "All" removes the filter. Highlighted
// while a genre is chosen; the choice is not marked in the menu.
Button {
    id: button
    objectName: "genresMenu"
    flat: true
    text: "Genre"
    font.capitalization: Font.MixedCase
    font.pixelSize: 15
    readonly property bool filtered: LibraryProvider.genreFilterActive
    Material.foreground: filtered ? "#4CD964" : ThemeProvider.theme.accent
    Accessible.name: text
    Accessible.onPressAction: clicked()
    onClicked: menu.popup(button, 0, button.height)

    AppMenu {
        id: menu
        MenuItem {
            objectName: "genre_All"
            text: "All"
            Accessible.name: text
            Accessible.onPressAction: triggered()
            onTriggered: LibraryProvider.filterByGenreName("All")
        }
        Instantiator {
            model: LibraryProvider.genres
            delegate: MenuItem {
                required property string name
                objectName: "genre_" + name
                text: name
                Accessible.name: text
                Accessible.onPressAction: triggered()
                onTriggered: LibraryProvider.filterByGenreName(name)
            }
            onObjectAdded: (index, object) => menu.insertItem(index + 1, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
