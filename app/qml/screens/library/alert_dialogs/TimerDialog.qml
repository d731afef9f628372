import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harmora.App

// The sleep timer's minutes. Showing it ends a running countdown at its next tick.
AppDialog {
    id: dialog
    objectName: "timerDialog"
    property int minutes: 0

    title: "Set timer"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    header: Label {
        text: dialog.title
        horizontalAlignment: Text.AlignHCenter
        topPadding: 24
        bottomPadding: 8
        font.pixelSize: 20
        font.weight: Font.Medium
    }

    function start() {
        if (minutes > 0)
            TimerProvider.startTimer(minutes)
    }

    onAboutToShow: {
        TimerProvider.dialogOpened()
        field.clear()
    }
    onOpened: field.forceActiveFocus()

    TextField {
        id: field
        objectName: "minutesField"
        implicitWidth: 240
        placeholderText: "Minutes"
        font.pixelSize: 20
        maximumLength: 3
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,3}/ }
        focus: true
        Accessible.name: "Minutes"
        onTextChanged: dialog.minutes = text === "" ? 0 : parseInt(text, 10)
        onAccepted: {
            if (dialog.minutes > 0) {
                dialog.start()
                dialog.close()
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "timerCancelButton"
            text: "Cancel"
            flat: true
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: dialog.close()
        }
        Button {
            objectName: "timerStartButton"
            text: "Start"
            flat: true
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: {
                dialog.start()
                dialog.close()
            }
        }
    }
}
