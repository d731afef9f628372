import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harmora.App

// The sleep timer's remaining time and the button that cancels it.
RowLayout {
    objectName: "timeLeft"
    implicitWidth: 95
    spacing: 0

    Label {
        objectName: "timeLeftText"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignRight
        rightPadding: 6
        text: TimerProvider.timeLeftText
    }
    IconButton {
        objectName: "cancelTimerButton"
        text: "Cancel timer"
        iconName: "cancel"
        iconSize: 20
        onClicked: TimerProvider.stopTimer()
    }
}
