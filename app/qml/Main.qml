import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// The root object: the current route's screen under the app-wide theme.
Page {
    id: app
    objectName: "MyWindowsApp"

    readonly property var theme: ThemeProvider.theme
    // A theme change is animated over 200 ms.
    property color backgroundColor: theme.background
    property color foregroundColor: theme.foreground
    Behavior on backgroundColor { ColorAnimation { duration: 200 } }
    Behavior on foregroundColor { ColorAnimation { duration: 200 } }

    Material.theme: theme.dark ? Material.Dark : Material.Light
    Material.accent: theme.accent
    Material.primary: theme.primary
    Material.background: backgroundColor
    Material.foreground: foregroundColor
    font.family: theme.fontFamily
    // labels are shown as written, not in capitals
    font.capitalization: Font.MixedCase
    background: Rectangle { color: app.backgroundColor }

    Loader {
        id: screen
        objectName: "routeScreen"
        anchors.fill: parent
        source: Routes.screen
    }

    // The Select key activates the focused control.
    Shortcut {
        sequence: "Select"
        context: Qt.ApplicationShortcut
        onActivated: {
            const item = app.Window.activeFocusItem
            if (item && typeof item.click === "function")
                item.click()
        }
    }

    // Files dropped on the window play; folders start the "Add folder" flow.
    DropArea {
        objectName: "fileDropArea"
        anchors.fill: parent
        onEntered: drag => drag.accepted = drag.hasUrls
        onDropped: drop => {
            if (!drop.hasUrls)
                return
            drop.acceptProposedAction()
            FileOpener.openUrls(drop.urls)
        }
    }

    // The "Add folder" flow for folders opened from outside: the estimate covers every folder the
    // build that follows will read, as it does for a folder picked in the library dialog.
    ScanEstimateDialog {
        id: openedFolderEstimate
        objectName: "openedFolderEstimate"
    }

    Connections {
        target: FileOpener
        function onAddFoldersRequested(paths) {
            openedFolderEstimate.openFor(LibraryProvider.folderPaths.concat(paths), "", "Add to library", confirmed => {
                if (confirmed)
                    FileOpener.addFolders(paths)
            })
        }
    }

    Component {
        id: messageDialog
        MessageDialog {}
    }

    Connections {
        target: DialogHost
        function onShowRequested(id, message) {
            const dialog = messageDialog.createObject(app, { dialogId: id, message: message })
            dialog.open()
        }
    }
}
