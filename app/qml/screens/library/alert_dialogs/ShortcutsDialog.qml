import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// "Keyboard shortcuts": every key of the library screen with what it does.
AppDialog {
    id: dialog
    objectName: "shortcutsDialog"
    property var table: []
    title: "Keyboard shortcuts"
    width: Math.min(560, parent ? parent.width - 32 : 560)
    height: Math.min(implicitHeight, parent ? parent.height - 16 : implicitHeight)

    contentItem: ScrollView {
        clip: true
        contentWidth: availableWidth
        GridLayout {
            width: parent.width
            columns: 2
            columnSpacing: 24
            // a netbook's short window still shows the whole list
            rowSpacing: dialog.parent && dialog.parent.height < 700 ? 0 : 6
            Repeater {
                model: dialog.table.length * 2
                Label {
                    required property int index
                    readonly property var entry: dialog.table[Math.floor(index / 2)]
                    Layout.fillWidth: index % 2 === 1
                    text: entry[index % 2]
                    font.bold: index % 2 === 0
                    font.pixelSize: dialog.parent && dialog.parent.height < 700 ? 12 : 13
                    wrapMode: index % 2 === 1 ? Text.Wrap : Text.NoWrap
                    color: index % 2 === 0 ? ThemeProvider.theme.accent : Material.foreground
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "closeButton"
            text: "Close"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
            Accessible.onPressAction: clicked()
        }
    }
}
