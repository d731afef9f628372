import QtQuick
import QtQuick.Controls

// A lazily built grid of cards: cells at most 300 wide with 10 between them, taller than wide
// (less so in windows at least 780 wide). A delegate places its card with `cardX(index)`.
GridView {
    id: grid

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
}
