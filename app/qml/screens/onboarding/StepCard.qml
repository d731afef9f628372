import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Layouts

// One onboarding step: its status icon and title, its text, and its buttons. The primary button
// stays pressable while its step runs, showing a spinner instead of its label.
Rectangle {
    id: card

    property string title
    property string text
    property string status: "pending"
    property string primaryLabel
    property var primaryAction: null
    property string secondaryLabel
    property var secondaryAction: null
    // Shown under the text while the step runs.
    property string progressText
    // Prefix of the controls' object names (tests find them by it).
    property string name

    readonly property var icons: ({
        pending: { source: "radio_unchecked", color: Qt.rgba(1, 1, 1, 0.38), label: "Pending" },
        inProgress: { source: "sync", color: "#40C4FF", label: "In progress" },
        success: { source: "check_circle", color: "#69F0AE", label: "Done" },
        failed: { source: "error", color: "#FF5252", label: "Failed" },
        skipped: { source: "skip_next", color: "#FFAB40", label: "Skipped" }
    })
    readonly property var icon: icons[status] || icons.pending

    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: "#1C1C1E"
    border.color: Qt.rgba(1, 1, 1, 0.08)
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            IconImage {
                objectName: card.name + "StatusIcon"
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                // top, not centred: a wrapping title settles its height only after the first layout
                Layout.alignment: Qt.AlignTop
                source: "qrc:/Harmora/App/assets/icons/" + card.icon.source + ".svg"
                sourceSize: Qt.size(22, 22)
                color: card.icon.color
                Accessible.role: Accessible.Graphic
                Accessible.name: card.icon.label
            }
            Label {
                objectName: card.name + "Title"
                Layout.fillWidth: true
                text: card.title
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
        }
        Label {
            objectName: card.name + "Text"
            Layout.fillWidth: true
            text: card.text
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: card.name + "Progress"
            Layout.fillWidth: true
            visible: card.status === "inProgress" && card.progressText !== ""
            text: card.progressText
            color: Qt.rgba(1, 1, 1, 0.6)
            font.pixelSize: 12
        }
        RowLayout {
            Layout.topMargin: 4
            spacing: 10

            Button {
                id: primary
                objectName: card.name + "PrimaryButton"
                readonly property bool running: card.status === "inProgress"
                text: card.primaryLabel
                enabled: card.primaryAction !== null
                Material.elevation: 0
                leftPadding: 18
                rightPadding: 18
                topInset: 0
                bottomInset: 0
                implicitHeight: 40
                Accessible.name: text
                Accessible.description: enabled ? "" : "Unavailable"
                Accessible.onPressAction: if (enabled) clicked()
                onClicked: card.primaryAction()
                background: Rectangle {
                    radius: 8
                    color: primary.enabled ? (primary.down ? Qt.darker("#548EED", 1.15) : "#548EED") : "#4A4A4A"
                }
                contentItem: Item {
                    implicitWidth: Math.max(label.implicitWidth, 16)
                    implicitHeight: label.implicitHeight
                    Label {
                        id: label
                        anchors.centerIn: parent
                        visible: !primary.running
                        text: primary.text
                        font.weight: Font.Medium
                        color: primary.enabled ? "white" : Qt.rgba(1, 1, 1, 0.54)
                    }
                    BusyIndicator {
                        objectName: card.name + "Spinner"
                        anchors.centerIn: parent
                        visible: primary.running
                        running: visible
                        width: 16
                        height: 16
                        padding: 0
                        Material.accent: "white"
                    }
                }
            }
            Button {
                id: secondary
                objectName: card.name + "SecondaryButton"
                visible: card.secondaryLabel !== ""
                text: card.secondaryLabel
                enabled: card.secondaryAction !== null
                flat: true
                leftPadding: 18
                rightPadding: 18
                topInset: 0
                bottomInset: 0
                implicitHeight: 40
                Accessible.name: text
                Accessible.description: enabled ? "" : "Unavailable"
                Accessible.onPressAction: if (enabled) clicked()
                onClicked: card.secondaryAction()
                background: Rectangle {
                    radius: 8
                    color: secondary.down ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                    border.width: 1
                    border.color: secondary.enabled ? Qt.rgba(1, 1, 1, 0.54) : Qt.rgba(1, 1, 1, 0.2)
                }
                contentItem: Label {
                    text: secondary.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.weight: Font.Medium
                    color: secondary.enabled ? "white" : Qt.rgba(1, 1, 1, 0.38)
                }
            }
        }
    }
}
