import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// A modal dialog centred over the window in the app's theme. A popup takes its style from the
// window, not from the root page that carries the theme, so the theme is set here again.
Dialog {
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true

    Material.theme: ThemeProvider.theme.dark ? Material.Dark : Material.Light
    Material.accent: ThemeProvider.theme.accent
    Material.primary: ThemeProvider.theme.primary
    font.family: ThemeProvider.theme.fontFamily
    // labels are shown as written, not in capitals
    font.capitalization: Font.MixedCase
    // the window's own style would dim with a light wash in the dark theme
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }
}
