import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Harmora.App

// Plays a copy of the shown songs from the first; greyed while none are shown.
Button {
    objectName: "playAllButton"
    highlighted: true
    text: "Play all"
    font.capitalization: Font.MixedCase
    icon.source: "qrc:/Harmora/App/assets/icons/play_arrow.svg"
    enabled: LibraryProvider.shownSongCount > 0
    Accessible.name: text
    Accessible.description: enabled ? "" : "Unavailable"
    Accessible.onPressAction: if (enabled) clicked()
    onClicked: SongViews.playAll()
}
