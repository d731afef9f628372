import QtQuick
import QtQuick.Controls.impl

// Behind a row being swiped away: red, with a bin right of centre.
Rectangle {
    color: "#D32F2F"
    IconImage {
        id: bin
        // two thirds of the way from the centre to the right edge
        x: (parent.width - width) * (0.66 + 1) / 2
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        source: "qrc:/Harmora/App/assets/icons/delete.svg"
        sourceSize: Qt.size(48, 48)
        color: "white"
    }
}
