import QtQuick
import QtQuick.Controls
import QtQuick.Controls as C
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

            // A build's progress as a thin line over the separator; it moves with the counters
            // twice a second, so it repaints nothing between them, and the views stay as they are.
            C.ProgressBar {
                objectName: "buildProgress"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: 3
                visible: LibraryProvider.isScanning
                from: 0
                to: Math.max(1, LibraryProvider.expectedFiles !== undefined && LibraryProvider.expectedFiles !== null
                                ? LibraryProvider.expectedFiles : LibraryProvider.foundFiles)
                value: LibraryProvider.scannedFiles
                Material.accent: ThemeProvider.theme.primary
                Accessible.name: "Building library"
            }
        }
        // An empty library asks for music whatever the section; otherwise the section's view.
        Loader {
            id: body
            objectName: "sectionBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property bool empty: LibraryProvider.libraryReady && LibraryProvider.songCount === 0
            sourceComponent: {
                if (empty)
                    return addMusic
                switch (MenuProvider.selectedItem) {
                case "Playing Queue": return queue
                case "Songs": return songs
                case "Albums": return albums
                case "Artists": return artists
                case "Playlists": return playlists
                default: return null
                }
            }
        }
        ExportBar {
            Layout.fillWidth: true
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
            onShortcutsRequested: shortcutsDialog.open()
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

    ShortcutsDialog {
        id: shortcutsDialog
        table: keyboard.table
    }

    KeyboardShortcuts {
        id: keyboard
        screen: screen
        playingBar: playingBar
        settingsDrawer: settingsDrawer
        shortcutsDialog: shortcutsDialog
    }

    Component {
        id: songs
        SongListView {}
    }
    Component {
        id: albums
        AlbumListView {}
    }
    Component {
        id: artists
        ArtistListView {}
    }
    Component {
        id: queue
        PlayingQueueListView {}
    }
    Component {
        id: playlists
        PlaylistListView {}
    }
    Component {
        id: addMusic
        Item {
            Button {
                objectName: "addMusicButton"
                anchors.centerIn: parent
                highlighted: true
                Material.elevation: 2
                text: "Add music to your library"
                icon.source: "qrc:/Harmora/App/assets/icons/library_music.svg"
                font.capitalization: Font.MixedCase
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: screen.openFoldersDialog()
            }
        }
    }


    // A request of the library to choose the music folder again, taken once per setting; a lost
    // folder first says why (that message shows once the folders dialog is closed).
    function checkFolderRequest() {
        if (!LibraryProvider.showFoldersDialog)
            return
        LibraryProvider.showFoldersDialog = false
        if (LibraryProvider.bookmarkAccessLost)
            DialogHost.show("We need access to your Music folder. Please select it again to continue.")
        screen.openFoldersDialog()
    }
    Connections {
        target: LibraryProvider
        function onFoldersChanged() { folderCheck.restart() }
    }
    // Timers go with the screen, so no check runs after it.
    Timer {
        id: folderCheck
        interval: 0
        onTriggered: screen.checkFolderRequest()
    }

    // One-shot checks after the first frame.
    property bool firstFrameChecked: false
    Timer {
        running: true
        interval: 0
        onTriggered: {
            screen.checkFolderRequest()
            if (RatePrompt.takeChance())
                rateDialog.open()
            screen.firstFrameChecked = true
        }
    }
}
