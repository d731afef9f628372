import QtQuick

// Whether a list is scrolled to within 24 units of its end (or everything fits). It is looked at
// only when the list scrolls: a list not yet scrolled is not "at the end".
QtObject {
    id: watch
    property Flickable flickable
    property bool atEnd: false

    function check() {
        const extent = flickable.contentHeight - flickable.height
        const end = extent <= 0 || flickable.contentY - flickable.originY >= extent - 24
        if (end !== atEnd)
            atEnd = end
    }

    readonly property Connections scrolling: Connections {
        target: watch.flickable
        function onContentYChanged() { watch.check() }
    }
}
