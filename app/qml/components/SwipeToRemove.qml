import QtQuick
import Harmora.App

// A row that can be swiped towards the leading edge (right to left only) to ask for its removal,
// by touch or with a mouse. When released past half its width it slides out and `swiped()` is
// emitted; the owner then removes the row or calls `restore()` to put it back. A focus scope, so
// the row inside takes the keyboard when the list makes this one current.
FocusScope {
    id: swipe
    default property alias content: holder.data
    readonly property bool moving: drag.active || slide.running || holder.x !== 0

    signal swiped()

    function restore() {
        slide.stop()
        slide.to = 0
        slide.start()
    }

    clip: true

    DismissibleRemoveBackground {
        anchors.fill: parent
        visible: holder.x < 0
    }
    Item {
        id: holder
        width: swipe.width
        height: swipe.height
    }
    // Over the content: it only watches until the pointer moves sideways, so taps still reach
    // the row beneath.
    Item {
        anchors.fill: parent
        DragHandler {
            id: drag
            target: holder
            yAxis.enabled: false
            xAxis.minimum: -swipe.width
            xAxis.maximum: 0
            onActiveChanged: {
                if (active)
                    return
                slide.stop()
                const gone = holder.x < -swipe.width / 2
                slide.to = gone ? -swipe.width : 0
                slide.completes = gone
                slide.start()
            }
        }
    }
    NumberAnimation {
        id: slide
        property bool completes: false
        target: holder
        property: "x"
        duration: 150
        easing.type: Easing.OutCubic
        onFinished: {
            if (completes) {
                completes = false
                swipe.swiped()
            }
        }
    }
}
