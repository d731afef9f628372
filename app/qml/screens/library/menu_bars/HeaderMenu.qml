import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// The section bar: the five library sections, scrolling sideways when the window is narrow.
ListView {
    id: header
    objectName: "headerMenu"
    // The view's own highlight is an empty item; animated, it kept the window redrawing.
    highlightMoveDuration: 0

    // Green for the selected section's label: bright on black, darker on white so that it stays
    // legible (over 3:1 against the page).
    readonly property color highlight: ThemeProvider.theme.dark ? "#4CD964" : "#1B7F33"

    orientation: ListView.Horizontal
    implicitHeight: 44
    spacing: 4
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    keyNavigationEnabled: true
    activeFocusOnTab: true
    model: ["Playing Queue", "Artists", "Albums", "Songs", "Playlists"]
    // One Tab stop: the keyboard enters the bar at the shown section, the arrows move along it
    // and Enter or Space shows the section.
    currentIndex: model.indexOf(MenuProvider.selectedItem)
    Keys.onReturnPressed: MenuProvider.setSelectedItem(model[currentIndex])
    Keys.onEnterPressed: MenuProvider.setSelectedItem(model[currentIndex])
    Keys.onSpacePressed: MenuProvider.setSelectedItem(model[currentIndex])
    ListFocusRing { view: header }
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Library sections"

    footer: Row {
        leftPadding: 8
        GenresMenu {}
        SortSongsMenu {}
    }

    delegate: Button {
        required property string modelData
        objectName: "section_" + modelData
        flat: true
        text: modelData
        font.capitalization: Font.MixedCase
        font.pixelSize: 15
        checkable: false
        readonly property bool selected: MenuProvider.selectedItem === modelData
        Material.foreground: selected ? header.highlight : header.Material.foreground
        Accessible.role: Accessible.PageTab
        Accessible.name: text
        Accessible.onPressAction: clicked()
        onClicked: MenuProvider.setSelectedItem(modelData)
        focusPolicy: Qt.NoFocus
    }
}
