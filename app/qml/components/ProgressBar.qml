import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Harmora.App

// Elapsed time, a seek slider and the remaining time. The bar polls the engine itself instead of
// observing the player, so a position is asked for only while something plays.
Item {
    id: bar
    objectName: "progressBar"

    // Milliseconds, or null/undefined when unknown.
    property var trackDuration

    // Seconds. Starts where the last seek while paused left it.
    property real position: 0

    readonly property real durationMs: typeof trackDuration === "number" && trackDuration > 0 ? trackDuration : 0
    readonly property bool hasDuration: durationMs > 0
    readonly property int elapsedMs: Math.floor(position) * 1000

    implicitWidth: 440
    implicitHeight: Math.max(14, elapsed.implicitHeight)

    // A reply can land after the bar is gone; the closure keeps this object, not the bar.
    property var poll: ({ alive: true })
    Component.onDestruction: poll.alive = false

    function show(seconds) {
        // The first second after a start shows the start, whatever the engine says.
        position = PlayerProvider.ignoreSongEnded ? 0 : seconds
    }

    Component.onCompleted: show(PlayerProvider.lastSongTime())

    Connections {
        target: PlayerProvider
        function onIgnoreSongEndedChanged() {
            if (PlayerProvider.ignoreSongEnded)
                bar.position = 0
        }
        // A song that ended with nothing after it waits at its start (or at a stored resume).
        function onChanged() {
            if (!PlayerProvider.songStarted && !PlayerProvider.isPlaying)
                bar.show(PlayerProvider.lastSongTime())
        }
    }

    Timer {
        objectName: "positionPoll"
        interval: 300
        repeat: true
        running: true
        onTriggered: {
            if (!PlayerProvider.isPlaying)
                return
            const poll = bar.poll
            PlayerProvider.requestPosition(seconds => {
                if (poll.alive && typeof seconds === "number")
                    bar.show(seconds)
            })
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            id: elapsed
            objectName: "elapsedLabel"
            Layout.preferredWidth: 44
            Layout.alignment: Qt.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 10
            // Unknown until a song is loaded; from then on the time from its start, 0:00 included.
            text: PlayerProvider.hasCurrentSong ? Format.minutes(Math.floor(bar.position)) : Format.duration(0)
        }

        Slider {
            id: slider
            objectName: "positionSlider"
            Layout.fillWidth: true
            Layout.preferredHeight: 14
            Layout.alignment: Qt.AlignVCenter
            padding: 0
            from: 0
            to: bar.hasDuration ? bar.durationMs / 1000 : 1
            value: Math.max(0, Math.min(bar.position, to))
            enabled: bar.hasDuration
            focusPolicy: Qt.TabFocus

            // Read out as a time, not as the slider's raw seconds.
            Accessible.name: "Position " + Format.minutes(Math.round(value))
            Accessible.description: enabled ? "" : "Unavailable"

            onMoved: if (bar.hasDuration) PlayerProvider.seekTo(Math.floor(value))
            // A seek does not move the shown position; the next poll does. Until then the thumb
            // goes back to where the labels are.
            onPressedChanged: if (!pressed) value = Qt.binding(() => Math.max(0, Math.min(bar.position, to)))

            // The track runs between the thumb's centres at either end.
            background: Rectangle {
                x: slider.leftPadding + 8
                y: slider.topPadding + (slider.availableHeight - height) / 2
                width: slider.availableWidth - 16
                height: 2
                color: slider.enabled ? Qt.rgba(ThemeProvider.theme.accent.r, ThemeProvider.theme.accent.g,
                                                ThemeProvider.theme.accent.b, 0.24)
                                      : slider.Material.sliderDisabledColor
                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    color: slider.enabled ? ThemeProvider.theme.accent : slider.Material.sliderDisabledColor
                }
            }

            handle: Item {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + (slider.availableHeight - height) / 2
                implicitWidth: 16
                implicitHeight: 16
                // The touch overlay while pressed or focused.
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: ThemeProvider.theme.accent
                    opacity: 0.12
                    visible: slider.pressed || slider.visualFocus
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    radius: 5
                    color: slider.enabled ? ThemeProvider.theme.accent : slider.Material.sliderDisabledColor
                }
            }
        }

        Label {
            objectName: "remainingLabel"
            Layout.preferredWidth: 44
            Layout.alignment: Qt.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 10
            text: Format.duration(bar.hasDuration ? bar.durationMs - bar.elapsedMs : 0)
        }
    }
}
