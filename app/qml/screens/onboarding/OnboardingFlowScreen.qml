import QtQuick
import QtQuick.Controls

// Placeholder until the onboarding flow is built.
Page {
    objectName: "OnboardingFlowScreen"
    // End-to-end tests find the screen by this name, whatever it shows.
    Accessible.name: "Onboarding"
    Label {
        anchors.centerIn: parent
        text: "OnboardingFlowScreen"
        font.pixelSize: 28
    }
}
