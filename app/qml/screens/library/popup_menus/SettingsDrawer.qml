import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Harmora.App

// The settings panel's contents. It keeps no settings of its own: the switches show the stored
// preferences, every action goes through a holder.
Pane {
    id: panel
    objectName: "settingsPanel"
    padding: 0
    Accessible.role: Accessible.Pane
    Accessible.name: "Settings"

    // The panel closes before any dialog opens.
    signal closeRequested()
    signal libraryRequested()
    signal shortcutsRequested()

    readonly property color iconColor: ThemeProvider.theme.foreground

    component EntryIcon: IconImage {
        required property string iconName
        source: "qrc:/Harmora/App/assets/icons/" + iconName + ".svg"
        sourceSize: Qt.size(24, 24)
        color: panel.iconColor
    }

    component SettingSwitch: SwitchDelegate {
        id: entry
        required property string iconName
        required property bool stored
        signal chosen(bool value)
        Layout.fillWidth: true
        checked: stored
        icon.source: "qrc:/Harmora/App/assets/icons/" + iconName + ".svg"
        icon.color: panel.iconColor
        Accessible.name: text
        Accessible.onPressAction: entry.chosen(!entry.stored)
        Accessible.onToggleAction: entry.chosen(!entry.stored)
        onToggled: {
            entry.chosen(checked)
            // the click broke the binding; the holder's value is the truth
            checked = Qt.binding(() => entry.stored)
        }
    }

    component EntryRow: ItemDelegate {
        id: row
        required property string iconName
        property string subtitle: ""
        property Component trailing: chevron
        Layout.fillWidth: true
        Accessible.name: text
        Accessible.onPressAction: clicked()
        contentItem: RowLayout {
            width: row.availableWidth
            spacing: 16
            EntryIcon { iconName: row.iconName }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: row.text
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    visible: row.subtitle !== ""
                    text: row.subtitle
                    font.pixelSize: 12
                    opacity: 0.7
                }
            }
            Loader {
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                sourceComponent: row.trailing
            }
        }
    }

    Component {
        id: chevron
        EntryIcon { iconName: "chevron_right" }
    }
    Component {
        id: timeLeft
        TimeLeft {}
    }
    Component {
        id: nothing
        Item {}
    }
    Component {
        id: busy
        BusyIndicator {
            implicitWidth: 24
            implicitHeight: 24
            padding: 0
            running: true
        }
    }
    Component {
        id: synced
        EntryIcon { iconName: ArtworkSync.status === "failed" ? "error" : "check_circle" }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: ThemeProvider.theme.accent
        }
        SettingSwitch {
            objectName: "darkModeSwitch"
            text: "Dark Mode"
            iconName: "dark_mode"
            stored: ThemeProvider.isDarkMode
            onChosen: value => ThemeProvider.setDarkMode(value)
        }
        EntryRow {
            objectName: "libraryEntry"
            text: "Library"
            iconName: "library_music"
            onClicked: {
                panel.closeRequested()
                panel.libraryRequested()
            }
        }
        EntryRow {
            objectName: "refreshMetadataEntry"
            text: "Refresh metadata"
            subtitle: "Update album and artist info"
            iconName: "sync"
            trailing: nothing
            onClicked: {
                panel.closeRequested()
                if (LibraryProvider.folderPaths.length > 0)
                    refreshDialog.openFor(LibraryProvider.folderPaths, "Refresh Metadata", "Refresh", confirmed => {
                        if (confirmed)
                            LibraryFolders.refreshMetadata()
                    })
            }
        }
        EntryRow {
            objectName: "syncArtworkEntry"
            text: "Sync artwork"
            iconName: "disc"
            // Stays open: the walk's progress and outcome show here.
            subtitle: {
                switch (ArtworkSync.status) {
                case "inProgress":
                    return "Checked " + ArtworkSync.checked + " of " + ArtworkSync.total + " albums"
                case "success":
                    return "Done: " + ArtworkSync.total + (ArtworkSync.total === 1 ? " album" : " albums")
                           + " checked"
                case "failed":
                    return "Failed: " + ArtworkSync.error
                default:
                    return "Fetch missing album artwork"
                }
            }
            trailing: ArtworkSync.status === "inProgress" ? busy
                      : (ArtworkSync.status === "pending" ? nothing : synced)
            Accessible.description: subtitle
            onClicked: ArtworkSync.start()
        }
        SettingSwitch {
            objectName: "listViewSwitch"
            text: "List View"
            iconName: "view_list"
            stored: ThemeProvider.isListView
            onChosen: value => ThemeProvider.setListView(value)
        }
        SettingSwitch {
            objectName: "matchTuningSwitch"
            text: "Match each song's tuning"
            iconName: "tune"
            stored: PlayerProvider.matchSongTuning
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Measures each song's own concert pitch and retunes from it, so every song lands on the chosen frequency"
            onChosen: value => PlayerProvider.matchSongTuning = value
        }
        EntryRow {
            objectName: "timerEntry"
            text: "Timer"
            iconName: "alarm"
            trailing: TimerProvider.isRunning ? timeLeft : chevron
            onClicked: timerDialog.open()
        }
        EntryRow {
            objectName: "shortcutsEntry"
            text: "Keyboard shortcuts"
            iconName: "keyboard"
            onClicked: {
                panel.closeRequested()
                panel.shortcutsRequested()
            }
        }

        Item { Layout.fillHeight: true }

        Label {
            objectName: "versionText"
            Layout.alignment: Qt.AlignHCenter
            text: SettingsInfo.versionText
            font.pixelSize: 11
            opacity: 0.6
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            spacing: 0
            LinkButton { objectName: "supportLink"; text: "Support"; address: SettingsInfo.supportUrl }
            Label { text: "|"; opacity: 0.6 }
            LinkButton { objectName: "termsLink"; text: "Terms"; address: SettingsInfo.termsUrl }
            Label { text: "|"; opacity: 0.6 }
            LinkButton { objectName: "privacyLink"; text: "Privacy"; address: SettingsInfo.privacyUrl }
        }
    }

    component LinkButton: ToolButton {
        property string address
        enabled: address !== ""
        font.pixelSize: 12
        font.capitalization: Font.MixedCase  // the style's buttons shout in capitals
        Accessible.name: text
        Accessible.description: enabled ? "" : "Unavailable"
        Accessible.onPressAction: if (enabled) clicked()
        onClicked: SettingsInfo.openLink(address)
    }

    TimerDialog {
        id: timerDialog
    }
    ScanEstimateDialog {
        id: refreshDialog
    }
}
