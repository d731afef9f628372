import QtQuick
import QtQuick.Controls
import QtQuick.Controls as C
import QtQuick.Layouts
import Harmora.App

// Counts what a build of the given folders will read and estimates its time before the person
// confirms it. openFor() calls its callback once with true (confirmed) or false (cancelled).
AppDialog {
    id: dialog
    objectName: "scanEstimateDialog"
    property string confirmLabel: ""
    property ScanEstimateSession session: null
    property var resultCallback: null

    closePolicy: Popup.NoAutoClose
    // A layout's implicit width follows its texts as they change, and the dialog keeps the width
    // it had when it opened: a fixed content width keeps the values inside the box.
    contentWidth: 360
    header: Label {
        objectName: "scanEstimateTitle"
        text: dialog.title
        horizontalAlignment: Text.AlignHCenter
        topPadding: 24
        bottomPadding: 8
        font.pixelSize: 20
        font.weight: Font.Medium
    }

    function openFor(paths, heading, label, callback) {
        finishSession(false)
        title = heading ? heading : "Scan Summary"
        confirmLabel = label
        resultCallback = callback
        session = sessionComponent.createObject(dialog, { folderPaths: paths })
        session.start()
        open()
    }

    function finishSession(confirmed) {
        const old = session
        session = null
        if (old) {
            old.finish(confirmed)
            old.destroy()
        }
    }

    function closeWith(result) {
        finishSession(result)
        const callback = resultCallback
        resultCallback = null
        close()
        if (callback)
            callback(result)
    }

    Component {
        id: sessionComponent
        ScanEstimateSession {}
    }

    ColumnLayout {
        implicitWidth: 360
        width: 360
        spacing: 0

        ColumnLayout {
            visible: dialog.session !== null && dialog.session.calculating
            Layout.fillWidth: true
            spacing: 0
            C.ProgressBar {
                objectName: "scanEstimateProgress"
                Layout.fillWidth: true
                indeterminate: true
            }
            Item { implicitHeight: 8 }
            Label {
                objectName: "scanEstimateScanning"
                visible: dialog.session !== null && dialog.session.hasProgress
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: dialog.session ? dialog.session.progressText : ""
            }
            Item { implicitHeight: 12 }
        }

        Repeater {
            model: [
                { label: "Folders", name: "foldersValue", key: "foldersText" },
                { label: "Files (all)", name: "totalFilesValue", key: "totalFilesText" },
                { label: "Music files (supported)", name: "supportedFilesValue", key: "supportedFilesText" }
            ]
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                Label {
                    text: modelData.label
                    Layout.fillWidth: true
                }
                Label {
                    objectName: modelData.name
                    text: dialog.session ? dialog.session[modelData.key] : "..."
                    font.weight: Font.DemiBold
                }
            }
        }

        Item { implicitHeight: 12 }
        Label {
            objectName: "scanEstimateText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: ThemeProvider.theme.accent
            text: dialog.session ? dialog.session.estimateText : ""
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "scanEstimateCancel"
            text: "Cancel"
            flat: true
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: dialog.closeWith(false)
        }
        Button {
            objectName: "scanEstimateConfirm"
            text: dialog.confirmLabel
            highlighted: true
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: dialog.closeWith(true)
        }
    }
}
