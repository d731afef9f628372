import QtQuick
import QtQuick.Controls
import QtQuick.Controls as C
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// A running export: what is being written, its progress over everything queued, and Cancel.
// Sits above the playing bar and takes no room while nothing is exported.
Pane {
    id: bar
    objectName: "exportBar"
    visible: SongExport.running
    padding: 0
    leftPadding: 12
    rightPadding: 4
    Material.elevation: 0
    Material.background: "transparent"

    RowLayout {
        anchors.fill: parent
        spacing: 12

        Label {
            objectName: "exportStatus"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: SongExport.status
            elide: Text.ElideRight
            font.pixelSize: 12
        }

        C.ProgressBar {
            objectName: "exportProgress"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            from: 0
            to: 1
            value: SongExport.progress
            Material.accent: ThemeProvider.theme.primary
            Accessible.name: "Export progress"
        }

        Button {
            objectName: "cancelExportButton"
            text: "Cancel"
            flat: true
            Accessible.name: "Cancel export"
            Accessible.onPressAction: clicked()
            onClicked: SongExport.cancel()
        }
    }
}
