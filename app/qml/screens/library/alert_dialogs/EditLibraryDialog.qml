import QtQuick
import QtQuick.Controls
import QtQuick.Controls as C
import QtQuick.Controls.impl
import QtQuick.Layouts
import Harmora.App

// The music folders: add one, rescan what changed, remove one from the list. While the library
// is not ready an overlay with the build's counters covers the content.
AppDialog {
    id: dialog
    objectName: "editLibraryDialog"
    title: "Music Library"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    header: Label {
        text: dialog.title
        horizontalAlignment: Text.AlignHCenter
        topPadding: 24
        bottomPadding: 8
        font.pixelSize: 22
        font.weight: Font.Medium
    }

    readonly property var expectedCount: LibraryProvider.expectedFiles !== undefined
                                         && LibraryProvider.expectedFiles !== null
                                         ? LibraryProvider.expectedFiles : LibraryProvider.foundFiles

    function addFolder() {
        LibraryFolders.pickFolder(path => {
            if (path === null || path === undefined)
                return
            // the build that follows covers every folder: so does its estimate
            estimateDialog.openFor(LibraryProvider.folderPaths.concat([path]), "", "Add to library", confirmed => {
                if (confirmed)
                    LibraryFolders.addFolderAndRebuild(path)
            })
        })
    }

    function rescanChanged() {
        estimateDialog.openFor(LibraryProvider.folderPaths, "Rescan Library", "Rescan", confirmed => {
            if (confirmed)
                LibraryProvider.rescan(true, false)
        })
    }

    contentItem: Item {
        implicitWidth: Math.max(content.implicitWidth, 420)
        implicitHeight: 390

        ColumnLayout {
            id: content
            anchors.fill: parent
            spacing: 0

            Label {
                Layout.fillWidth: true
                Layout.bottomMargin: 10
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Select your Music folder to grant access. You can add multiple folders."
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 300
                spacing: 12
                IconImage {
                    source: "qrc:/Harmora/App/assets/icons/folder.svg"
                    sourceSize: Qt.size(28, 28)
                    color: ThemeProvider.theme.accent
                }
                ColumnLayout {
                    spacing: 0
                    Label {
                        text: "Local folders"
                        font.weight: Font.Medium
                    }
                    Label {
                        objectName: "foldersSubtitle"
                        opacity: 0.7
                        font.pixelSize: 13
                        text: LibraryProvider.isScanning
                              ? "Building library " + LibraryProvider.scannedFiles + "/" + dialog.expectedCount + " files..."
                              : LibraryProvider.songCount + " songs"
                    }
                    // The songs' own tuning, measured in the background after a build.
                    Label {
                        objectName: "tuningProgress"
                        visible: SongTuning.running && !LibraryProvider.isScanning
                        opacity: 0.7
                        font.pixelSize: 13
                        text: "Measuring tuning " + SongTuning.done + "/" + SongTuning.total + " songs"
                        Accessible.name: text
                    }
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "stopTuningButton"
                    visible: SongTuning.running && !LibraryProvider.isScanning
                    text: "Stop"
                    flat: true
                    Accessible.name: "Stop measuring tuning"
                    Accessible.onPressAction: clicked()
                    onClicked: SongTuning.stop()
                }
            }
            FoldersListTiles {
                enabled: LibraryProvider.libraryReady && !LibraryProvider.isScanning
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 300
                Layout.fillHeight: true
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12
                enabled: LibraryProvider.libraryReady && !LibraryProvider.isScanning
                Button {
                    objectName: "addFolderButton"
                    text: "Add folder"
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: dialog.addFolder()
                }
                Button {
                    objectName: "rescanChangedButton"
                    text: "Rescan changed"
                    enabled: LibraryProvider.folderPaths.length > 0
                    Accessible.name: text
                    Accessible.description: enabled ? "" : "Unavailable"
                    Accessible.onPressAction: if (enabled) clicked()
                    onClicked: dialog.rescanChanged()
                }
                Button {
                    objectName: "closeFoldersButton"
                    text: "Close"
                    flat: true
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: dialog.close()
                }
            }
        }

        // Covers the content while the library is not ready; swallows pointer presses.
        Rectangle {
            objectName: "buildOverlay"
            anchors.fill: parent
            visible: !LibraryProvider.libraryReady
            color: Qt.rgba(0, 0, 0, 0.54)
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                onWheel: wheel => wheel.accepted = true
            }
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                // a bar that moves with the counters: a spinner would repaint the window for the
                // whole build
                C.ProgressBar {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 200
                    from: 0
                    to: Math.max(1, dialog.expectedCount)
                    value: LibraryProvider.scannedFiles
                }
                Label {
                    objectName: "buildOverlayText"
                    Layout.alignment: Qt.AlignHCenter
                    color: Qt.rgba(1, 1, 1, 0.7)
                    text: "Added " + LibraryProvider.scannedFiles + "/" + dialog.expectedCount + " files"
                }
            }
        }
    }

    ScanEstimateDialog {
        id: estimateDialog
    }
}
