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

    header: Column {
        spacing: 8
        padding: 24
        bottomPadding: 0
        Label {
            objectName: "frequenciesTitle"
            width: parent.width - 48
            text: dialog.title
            horizontalAlignment: Text.AlignHCenter
            elide: Label.ElideRight
            font.bold: true
            font.pixelSize: 16
        }
        // The playing song's own reference, as measured, beside where it is taken.
        Label {
            id: referenceLabel
            objectName: "songReferenceLabel"
            visible: PlayerProvider.hasCurrentSong
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            opacity: 0.8
            font.pixelSize: 13
            text: PlayerProvider.songReference > 0
                  ? "Recorded at A = " + PlayerProvider.songReference.toFixed(1) + " Hz"
                  : PlayerProvider.songTuningPending ? "Measuring the song's tuning…" : "Tuning unknown"
            Accessible.name: text
        }
        TuningMeter {
            visible: PlayerProvider.hasCurrentSong
            width: parent.width - 48
        }
    }

    // The song's A and the chosen one on one scale of ±100 cents around 440 Hz.
    component TuningMeter: Item {
        id: meter
        objectName: "tuningMeter"
        implicitHeight: 50
        readonly property real song: PlayerProvider.songReference
        readonly property real target: PlayerProvider.targetReference
        readonly property real played: PlayerProvider.playedReference
        function place(hz) {
            const cents = 1200 * Math.log2(hz / 440)
            return Math.max(0, Math.min(1, (cents + 100) / 200)) * width
        }
        Accessible.role: Accessible.Indicator
        Accessible.name: "Tuning meter"
        Accessible.description: (song > 0 ? "song A " + song.toFixed(1) + " Hz, " : "song A unknown, ")
                                + "target A " + target.toFixed(1) + " Hz, plays at " + played.toFixed(1) + " Hz"
        Rectangle {
            id: track
            y: 12
            width: parent.width
            height: 2
            radius: 1
            color: ThemeProvider.theme.foreground
            opacity: 0.3
        }
        Repeater {
            model: [420, 430, 440, 450, 460]
            delegate: Item {
                required property int modelData
                x: meter.place(modelData)
                Rectangle { x: -0.5; y: 8; width: 1; height: 10; color: ThemeProvider.theme.foreground; opacity: 0.4 }
                Label {
                    x: -width / 2
                    y: 19
                    text: modelData
                    font.pixelSize: 10
                    opacity: 0.6
                }
            }
        }
        // the target: where the chosen frequency puts A
        Rectangle {
            x: meter.place(meter.target) - 1.5
            y: 3
            width: 3
            height: 20
            radius: 1.5
            color: ThemeProvider.theme.accent
        }
        // what the marks are
        Row {
            y: 34
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Rectangle { y: 3; width: 8; height: 8; radius: 4; color: ThemeProvider.theme.foreground }
            Label { text: "this song"; font.pixelSize: 10; opacity: 0.7 }
            Item { width: 8; height: 1 }
            Rectangle { y: 1; width: 3; height: 12; radius: 1.5; color: ThemeProvider.theme.accent }
            Label { text: "chosen A"; font.pixelSize: 10; opacity: 0.7 }
            Item { width: 8; height: 1 }
            Rectangle {
                y: 3
                width: 8
                height: 8
                radius: 4
                color: "transparent"
                border.color: ThemeProvider.theme.foreground
                border.width: 1.5
            }
            Label { text: "plays at"; font.pixelSize: 10; opacity: 0.7 }
        }
        // the song's own A; hollow where it will sound when that differs
        Rectangle {
            visible: meter.song > 0
            x: meter.place(meter.song) - 5
            y: 8
            width: 10
            height: 10
            radius: 5
            color: ThemeProvider.theme.foreground
        }
        Rectangle {
            visible: meter.song > 0 && Math.abs(meter.played - meter.target) > 0.05
            x: meter.place(meter.played) - 5
            y: 8
            width: 10
            height: 10
            radius: 5
            color: "transparent"
            border.color: ThemeProvider.theme.foreground
            border.width: 1.5
        }
    }

    contentItem: ListView {
        id: list
        objectName: "frequencyList"
        // The view's own highlight is an empty item; animated, it kept the window redrawing.
        highlightMoveDuration: 0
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
