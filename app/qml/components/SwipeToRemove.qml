import QtQuick
import Harmora.App

// A row that can be swiped towards the leading edge (right to left only) to ask for its removal,
// by touch or with a mouse. Released past half its width it slides out and `swiped()` is emitted;
// the owner then removes the row or calls `restore()` to put it back. A press that no control of
// the row takes is `tapped()` (or `rightTapped()`). A focus scope, so the row inside takes the
// keyboard when the list makes this one current.
FocusScope {
    id: swipe
    default property alias content: holder.data
    readonly property bool hovered: area.containsMouse

    signal swiped()
    signal tapped()
    signal rightTapped()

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
        // Beneath the content: a press the content leaves alone is a tap, or the start of a swipe.
        MouseArea {
            id: area
            z: -1
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            hoverEnabled: true
            drag.target: holder
            drag.axis: Drag.XAxis
            drag.minimumX: -swipe.width
            drag.maximumX: 0
            drag.threshold: 12
            onClicked: mouse => mouse.button === Qt.RightButton ? swipe.rightTapped() : swipe.tapped()
            onReleased: {
                if (holder.x === 0)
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
