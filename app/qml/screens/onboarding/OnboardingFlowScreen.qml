import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Harmora.App

// The first-run flow: choose a music folder and build the library, then sync or skip the album
// artwork, then continue to the library. Drawn light on black in either theme.
Page {
    id: screen
    objectName: "OnboardingFlowScreen"
    // End-to-end tests find the screen by this name.
    Accessible.name: "Onboarding"

    readonly property bool scanSucceeded: OnboardingCoordinator.libraryScanStatus === "success"
    readonly property var expectedCount: LibraryProvider.expectedFiles !== undefined
                                         && LibraryProvider.expectedFiles !== null
                                         ? LibraryProvider.expectedFiles : LibraryProvider.foundFiles

    Material.theme: Material.Dark
    Material.foreground: "white"
    background: Rectangle { color: "black" }

    // The stored state may have changed since the coordinator was made.
    Component.onCompleted: Qt.callLater(() => OnboardingCoordinator.refreshFromState())

    Item {
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.topMargin: 40
        anchors.bottomMargin: 40

        ColumnLayout {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(560, parent.width)
            height: parent.height
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                spacing: 14
                Image {
                    objectName: "onboardingLogo"
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                    source: "qrc:/Harmora/App/assets/images/logo_harmora.png"
                    sourceSize: Qt.size(96, 96)
                    smooth: true
                    layer.enabled: true
                    layer.effect: OpacityMask {
                        maskSource: Rectangle { width: 48; height: 48; radius: 12 }
                    }
                }
                Label {
                    objectName: "onboardingWelcome"
                    Layout.fillWidth: true
                    text: "Welcome to " + Constants.appName
                    color: "white"
                    font.pixelSize: 24
                    font.bold: true
                    elide: Text.ElideRight
                }
            }
            Label {
                objectName: "onboardingSubtitle"
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 20
                text: "Let's get your music library set up."
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }

            Flickable {
                id: steps
                objectName: "onboardingSteps"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: cards.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                ColumnLayout {
                    id: cards
                    width: steps.width
                    spacing: 12

                    StepCard {
                        objectName: "libraryScanCard"
                        name: "libraryScan"
                        Layout.fillWidth: true
                        title: "1) Add Music Folder (Required)"
                        text: "Select a folder containing your music files. We'll scan it and build your library."
                        status: OnboardingCoordinator.libraryScanStatus
                        primaryLabel: "Choose Folder"
                        primaryAction: () => OnboardingCoordinator.pickFolderAndScan()
                        // the build's own counters, as the folders dialog shows them
                        progressText: LibraryProvider.isScanning
                                      ? "Added " + LibraryProvider.scannedFiles + "/" + screen.expectedCount + " files"
                                      : ""
                    }
                    StepCard {
                        objectName: "artworkSyncCard"
                        name: "artworkSync"
                        Layout.fillWidth: true
                        title: "2) Sync Artwork (Optional)"
                        text: "Fetch album and artist artwork. You can skip and do this later from Settings."
                        status: OnboardingCoordinator.artworkSyncStatus
                        primaryLabel: "Sync Artwork"
                        primaryAction: screen.scanSucceeded ? () => OnboardingCoordinator.startArtworkSync() : null
                        secondaryLabel: "Skip"
                        secondaryAction: OnboardingCoordinator.canSyncArtwork ? () => OnboardingCoordinator.skipArtwork() : null
                    }
                    Label {
                        objectName: "onboardingError"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        visible: OnboardingCoordinator.lastError !== ""
                        text: "Error: " + OnboardingCoordinator.lastError
                        color: "#F44336"
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                    }
                }
            }

            Button {
                id: continueButton
                objectName: "continueButton"
                Layout.fillWidth: true
                Layout.topMargin: 16
                implicitHeight: 48
                topInset: 0
                bottomInset: 0
                text: "Continue to App"
                enabled: OnboardingCoordinator.canSyncArtwork
                Accessible.name: text
                Accessible.description: enabled ? "" : "Unavailable"
                Accessible.onPressAction: if (enabled) clicked()
                onClicked: OnboardingCoordinator.continueToApp()
                background: Rectangle {
                    radius: 10
                    color: continueButton.enabled ? (continueButton.down ? Qt.darker("#01FE7B", 1.15) : "#01FE7B")
                                                  : Qt.rgba(1, 1, 1, 0.12)
                }
                contentItem: Label {
                    text: continueButton.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 16
                    font.bold: true
                    color: continueButton.enabled ? "#101010" : Qt.rgba(1, 1, 1, 0.38)
                }
            }
        }
    }
}
