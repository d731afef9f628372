import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// Picks the reference frequency. Tapping a tile retunes at once and keeps the dialog open; the
// selection follows the player, not the tap.
AppDialog {
    id: dialog
    objectName: "frequenciesDialog"
    focus: true

    title: "Harmora Frequencies"
    topPadding: 16
    bottomPadding: 0
    leftPadding: 0
    rightPadding: 0

    header: Label {
        objectName: "frequenciesTitle"
        text: dialog.title
        horizontalAlignment: Text.AlignHCenter
        elide: Label.ElideRight
        padding: 24
        bottomPadding: 0
        font.bold: true
        font.pixelSize: 16
    }

    contentItem: ListView {
        id: list
        objectName: "frequencyList"
        implicitWidth: 300
        // every tile when the window has room; a scroll only when it has not
        implicitHeight: Math.min(contentHeight, dialog.parent ? dialog.parent.height - 48 - dialog.implicitHeaderHeight
                                                                - dialog.implicitFooterHeight - dialog.topPadding
                                                                - dialog.bottomPadding
                                                              : contentHeight)
        clip: true
        focus: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        model: PlayerProvider.frequencies.slice().sort((a, b) => a - b)
        ScrollIndicator.vertical: ScrollIndicator {}

        delegate: ItemDelegate {
            id: tile
            required property int modelData
            required property int index
            // The position in the player's list, which may differ from the row once sorted.
            readonly property int frequencyIndex: PlayerProvider.frequencies.indexOf(modelData)
            readonly property bool selected: frequencyIndex === PlayerProvider.frequencyIndex

            objectName: "frequencyTile_" + frequencyIndex
            width: ListView.view.width
            height: 45
            text: modelData + " Hz"
            Accessible.name: text
            Accessible.selected: selected
            Accessible.onPressAction: clicked()
            // Enter picks the focused tile as Space does
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()

            contentItem: Label {
                text: tile.text
                font: tile.font
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: tile.selected ? "white" : tile.Material.foreground
            }
            background: Rectangle {
                color: tile.selected ? ThemeProvider.theme.accent
                                     : tile.visualFocus || tile.down ? tile.Material.rippleColor : "transparent"
            }

            onClicked: {
                tile.ListView.view.currentIndex = index
                PlayerProvider.chooseFrequency(frequencyIndex)
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "doneButton"
            text: "Done"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
            Accessible.onPressAction: clicked()
        }
    }

    // The selected tile takes the keyboard focus; an unknown index selects nothing and focuses the first.
    onAboutToShow: {
        const row = list.model.indexOf(PlayerProvider.frequencies[PlayerProvider.frequencyIndex])
        list.currentIndex = row >= 0 ? row : 0
        list.positionViewAtIndex(list.currentIndex, ListView.Contain)
        list.forceActiveFocus()
    }
}
