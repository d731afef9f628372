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
