import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// A pop-up menu in the app's theme. A popup takes its style from the window, not from the root
// page that carries the theme, so the theme is set here again (as AppDialog does).
Menu {
    Material.theme: ThemeProvider.theme.dark ? Material.Dark : Material.Light
    Material.accent: ThemeProvider.theme.accent
    Material.primary: ThemeProvider.theme.primary
    font.family: ThemeProvider.theme.fontFamily
}
