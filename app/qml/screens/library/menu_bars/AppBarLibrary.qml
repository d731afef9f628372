import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Harmora.App

// The title bar: the logo leads back to the library, the frequency opens the picker, the
// settings button opens the settings panel.
ToolBar {
    id: appBar
    objectName: "appBarLibrary"

    signal settingsRequested()

    implicitHeight: 56
    // the theme's bar: the accent, flat, in the light theme; black in the dark one
    Material.background: ThemeProvider.theme.appBarBackground
    Material.elevation: ThemeProvider.theme.appBarElevation
    // on the accent-coloured bar the accent text would vanish: white there
    readonly property color textColor: ThemeProvider.theme.dark ? Material.accent : "white"
    Material.foreground: "white"

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.preferredWidth: 68
            Layout.fillHeight: true
            ToolButton {
                id: logoButton
                objectName: "logoButton"
                anchors.centerIn: parent
                text: "Go to library"
                display: AbstractButton.IconOnly
                implicitWidth: 44
                implicitHeight: 44
                ToolTip.visible: hovered
                ToolTip.text: text
                ToolTip.delay: 500
                Accessible.name: text
                Accessible.onPressAction: clicked()
                contentItem: Image {
                    source: "qrc:/Harmora/App/assets/images/logo_harmora.png"
                    sourceSize: Qt.size(72, 72)
                    fillMode: Image.PreserveAspectFit
                    layer.enabled: true
                    layer.effect: OpacityMask {
                        maskSource: Rectangle { width: 36; height: 36; radius: 12 }
                    }
                }
                onClicked: {
                    MenuProvider.resetState()
                    Routes.go("/")
                }
                FocusRing { radius: 12 }
            }
        }

        Item { Layout.fillWidth: true }

        Button {
            objectName: "titleFrequencyButton"
            flat: true
            text: PlayerProvider.frequencies[PlayerProvider.frequencyIndex] + " Hz"
            font.pixelSize: 20
            font.capitalization: Font.MixedCase
            Material.foreground: appBar.textColor
            Accessible.name: "Reference frequency " + text
            Accessible.onPressAction: clicked()
            onClicked: frequencies.open()
            FocusRing {}
        }

        Item { Layout.fillWidth: true }

        IconButton {
            objectName: "settingsButton"
            Layout.rightMargin: 12
            iconName: "settings"
            iconSize: 24
            text: "Settings"
            onClicked: appBar.settingsRequested()
        }
    }

    FrequenciesDialog {
        id: frequencies
    }
}
