import QtQuick
import QtQuick.Controls
import Harmora.App

// Asks once in a while for a rating; "Rate" only when a store page is configured.
AppDialog {
    id: dialog
    objectName: "rateDialog"
    title: "Enjoying Harmora?"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Label {
        text: "Please take a moment to rate the app."
    }

    footer: DialogButtonBox {
        Button {
            objectName: "laterButton"
            text: "Later"
            flat: true
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: dialog.close()
        }
        Button {
            objectName: "rateButton"
            text: "Rate"
            flat: true
            enabled: Constants.storeRatingUrl !== ""
            Accessible.name: text
            Accessible.description: enabled ? "" : "Unavailable"
            Accessible.onPressAction: if (enabled) clicked()
            onClicked: {
                RatePrompt.rate()
                dialog.close()
            }
        }
    }
}
