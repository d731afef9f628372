import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// The main screen: the title bar, the section bar over the selected section's view, the playing
// bar at the foot, and the settings panel from the right edge.
Page {
    id: screen
    objectName: "LibraryScreen"
    // End-to-end tests find the screen by this name, whatever it shows.
    Accessible.name: "Library"

    header: AppBarLibrary {
        onSettingsRequested: settingsDrawer.open()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.bottomMargin: 12
        spacing: 0

        HeaderMenu {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(screen.Material.foreground.r, screen.Material.foreground.g, screen.Material.foreground.b, 0.12)
        }
        // The selected section's view; the other sections' views come with the browsing screens.
        Loader {
            objectName: "sectionBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: MenuProvider.selectedItem === "Songs" && LibraryProvider.songCount > 0 ? songs : null
        }
    }

    footer: Item {
        implicitHeight: playingBar.implicitHeight + 1
        Rectangle {
            width: parent.width
            height: 1
            color: ThemeProvider.theme.primary
        }
        PlayingBar {
            id: playingBar
            y: 1
            width: parent.width
        }
    }

    Drawer {
        id: settingsDrawer
        objectName: "settingsDrawer"
        edge: Qt.RightEdge
        width: Math.min(360, screen.width * 0.8)
        height: screen.height
        // a popup takes its style from the window, not from the themed root page
        Material.theme: ThemeProvider.theme.dark ? Material.Dark : Material.Light
        Material.accent: ThemeProvider.theme.accent
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }
        contentItem: SettingsDrawer {
            onCloseRequested: settingsDrawer.close()
            onLibraryRequested: screen.openFoldersDialog()
        }
    }

    EditLibraryDialog {
        id: foldersDialog
    }

    function openFoldersDialog() {
        foldersDialog.open()
    }

    RateDialog {
        id: rateDialog
    }

    Component {
        id: songs
        SongListView {}
    }

    // One-shot checks after the first frame.
    property bool firstFrameChecked: false
    Component.onCompleted: Qt.callLater(() => {
        if (RatePrompt.takeChance())
            rateDialog.open()
        firstFrameChecked = true
    })
}
