import QtQuick
import Harmora.App

// A list's or grid's current item, ringed while the keyboard is in the view (the arrow keys move
// it, Enter activates it). Put it in the view; it follows the current item over the content.
Rectangle {
    id: ring
    property Item view: null
    // a grid's card sits inside its cell
    property real cardX: 0
    property real cardWidth: view && view.currentItem ? view.currentItem.width : 0
    property real cardHeight: view && view.currentItem ? view.currentItem.height : 0
    parent: view ? view.contentItem : null
    x: view && view.currentItem ? view.currentItem.x + cardX : 0
    y: view && view.currentItem ? view.currentItem.y : 0
    width: cardWidth
    height: cardHeight
    z: 10
    color: "transparent"
    radius: 6
    border.width: 2
    border.color: ThemeProvider.theme.dark ? "#6FA8FF" : "#1E5BD9"
    visible: view !== null && view.activeFocus && view.currentItem !== null
}
