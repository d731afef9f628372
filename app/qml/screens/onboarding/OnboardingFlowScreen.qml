import QtQuick
import QtQuick.Controls

// Placeholder until the onboarding flow is built.
Page {
    objectName: "OnboardingFlowScreen"
    Label {
        anchors.centerIn: parent
        text: "OnboardingFlowScreen"
        font.pixelSize: 28
    }
}
