import QtQuick
import QtQuick.Controls
import Harmora.App

// The library screen's keys. Keys a focused control uses itself (Space on a button, the arrows in
// a list or a field, "/" while typing) stay with that control. A modal dialog blocks them all;
// it closes on Escape itself.
Item {
    id: keys

    required property var screen
    required property var playingBar
    required property var settingsDrawer
    required property var shortcutsDialog

    readonly property var focusItem: screen.Window.activeFocusItem
    readonly property bool typing: focusItem !== null && focusItem.cursorPosition !== undefined
    readonly property bool inList: focusItem !== null && focusItem.currentIndex !== undefined
                                   && focusItem.keyNavigationEnabled !== undefined
    readonly property bool onSlider: focusItem !== null && focusItem.stepSize !== undefined
                                     && focusItem.position !== undefined
    // a button the keyboard went to (not one just clicked: Space then still pauses)
    readonly property bool onButton: focusItem !== null && typeof focusItem.click === "function"
                                     && focusItem.pressed !== undefined && focusItem.visualFocus === true

    // The five sections in the section bar's order: Ctrl+1 … Ctrl+5.
    readonly property var sections: ["Playing Queue", "Artists", "Albums", "Songs", "Playlists"]

    function seekBy(seconds) {
        if (!PlayerProvider.hasCurrentSong)
            return
        PlayerProvider.requestPosition(function (position) {
            if (position !== null && position !== undefined)
                PlayerProvider.seekTo(Math.max(0, position + seconds))
        })
    }

    // The list of keys the shortcuts dialog shows, as built here.
    readonly property var table: [
        ["Space", "Play or pause"],
        ["Ctrl+Right / Ctrl+Left", "Next or previous song"],
        ["Right / Left", "Forward or back 5 seconds"],
        ["Shift+Right / Shift+Left", "Forward or back 30 seconds"],
        ["Ctrl+Up / Ctrl+Down", "Volume up or down"],
        ["Ctrl+F or /", "Search"],
        ["Ctrl+1 … Ctrl+5", "Playing Queue, Artists, Albums, Songs, Playlists"],
        ["Ctrl+,", "Settings"],
        ["Tab / Shift+Tab", "Move between controls"],
        ["Arrow keys", "Move within a list or grid"],
        ["Enter", "Play the song, open the album, press the button"],
        ["Menu or Shift+F10", "The focused item's menu"],
        ["Escape", "Close the dialog, menu or search"],
        ["F1 or Ctrl+?", "This list"],
        ["Ctrl+Q", "Quit"],
    ]

    Shortcut {
        sequence: "Space"
        enabled: !keys.typing && !keys.onButton && !keys.onSlider
        onActivated: PlayerProvider.togglePlay()
    }
    Shortcut {
        sequence: "Ctrl+Right"
        enabled: !keys.typing
        onActivated: PlayerProvider.next()
    }
    Shortcut {
        sequence: "Ctrl+Left"
        enabled: !keys.typing
        onActivated: PlayerProvider.previous()
    }
    Shortcut {
        sequence: "Right"
        enabled: !keys.typing && !keys.inList && !keys.onSlider
        onActivated: keys.seekBy(5)
    }
    Shortcut {
        sequence: "Left"
        enabled: !keys.typing && !keys.inList && !keys.onSlider
        onActivated: keys.seekBy(-5)
    }
    Shortcut {
        sequence: "Shift+Right"
        enabled: !keys.typing
        onActivated: keys.seekBy(30)
    }
    Shortcut {
        sequence: "Shift+Left"
        enabled: !keys.typing
        onActivated: keys.seekBy(-30)
    }
    // a playlist's row moves its song with Ctrl+Up/Down
    readonly property bool rowMovesWithCtrl: focusItem !== null && focusItem.movesWithCtrlArrows === true
    Shortcut {
        sequence: "Ctrl+Up"
        enabled: !keys.rowMovesWithCtrl
        onActivated: keys.playingBar.stepVolume(1)
    }
    Shortcut {
        sequence: "Ctrl+Down"
        enabled: !keys.rowMovesWithCtrl
        onActivated: keys.playingBar.stepVolume(-1)
    }
    Shortcut {
        sequence: StandardKey.Find
        onActivated: keys.playingBar.focusSearch()
    }
    Shortcut {
        sequence: "/"
        enabled: !keys.typing
        onActivated: keys.playingBar.focusSearch()
    }
    Shortcut {
        sequence: "Escape"
        // a field keeps its text and gives the keyboard back to the screen
        enabled: keys.typing
        onActivated: {
            keys.focusItem.focus = false
            keys.screen.forceActiveFocus()
        }
    }
    Repeater {
        model: 5
        Item {
            required property int index
            Shortcut {
                sequence: "Ctrl+" + (index + 1)
                onActivated: MenuProvider.setSelectedItem(keys.sections[index])
            }
        }
    }
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: keys.settingsDrawer.open()
    }
    Shortcut {
        // Ctrl+? is typed with Shift on most layouts
        sequences: ["F1", "Ctrl+?", "Ctrl+Shift+?", "Ctrl+Shift+/"]
        onActivated: keys.shortcutsDialog.open()
    }
    Shortcut {
        sequence: StandardKey.Quit
        // the window's own close: the player stops and everything is saved as on the close button
        onActivated: keys.screen.Window.window.close()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: keys.onButton
        onActivated: keys.focusItem.click()
    }
    Shortcut {
        sequences: ["Menu", "Shift+F10"]
        enabled: keys.focusItem !== null && (typeof keys.focusItem.openContextMenu === "function"
                 || (keys.inList && keys.focusItem.currentItem && typeof keys.focusItem.currentItem.openContextMenu === "function"))
        onActivated: {
            const item = keys.focusItem
            if (typeof item.openContextMenu === "function")
                item.openContextMenu()
            else
                item.currentItem.openContextMenu()
        }
    }
}
