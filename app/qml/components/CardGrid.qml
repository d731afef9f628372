import QtQuick
import QtQuick.Controls
import Harmora.App

// A lazily built grid of cards: cells at most 300 wide with 10 between them, taller than wide
// (less so in windows at least 780 wide). A delegate places its card with `cardX(index)`.
GridView {
    id: grid
    // The view's own highlight is an empty item; animated, it kept the window redrawing.
    highlightMoveDuration: 0

    readonly property int gap: 10
    readonly property int columns: Math.max(1, Math.ceil(width / (300 + gap)))
    readonly property real cardWidth: (width - gap * (columns - 1)) / columns
    readonly property real ratio: Window.width >= 780 ? 0.77 : 0.72
    readonly property real cardHeight: cardWidth / ratio
    readonly property alias atEnd: endWatch.atEnd

    // whole columns must fit: the gaps are spread over the cells
    cellWidth: width / columns - 0.001
    cellHeight: cardHeight + gap
    function cardX(index) { return (index % columns) * gap / columns }

    clip: true
    reuseItems: true
    activeFocusOnTab: true
    keyNavigationEnabled: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    Accessible.role: Accessible.List

    EndOfListWatch { id: endWatch; flickable: grid }

    ListFocusRing { view: grid; cardX: grid.cardX(grid.currentIndex); cardWidth: grid.cardWidth; cardHeight: grid.cardHeight }

    // Enter presses the current card; the Menu key opens its menu.
    function currentCard() {
        const cell = currentItem
        if (!cell)
            return null
        for (let i = 0; i < cell.children.length; ++i)
            if (typeof cell.children[i].clicked === "function" || typeof cell.children[i].openContextMenu === "function")
                return cell.children[i]
        return null
    }
    Keys.onReturnPressed: { const c = currentCard(); if (c) c.clicked() }
    Keys.onEnterPressed: { const c = currentCard(); if (c) c.clicked() }
    function openContextMenu() {
        const c = currentCard()
        if (c && typeof c.openContextMenu === "function")
            c.openContextMenu(false)
    }
}
