import QtQuick
import QtQuick.Window

// An album picture, with the app logo wherever there is none.
ArtworkImage {
    id: root
    fillMode: Image.PreserveAspectCrop
    placeholder: Component {
        Image {
            objectName: "albumArtworkLogo"
            source: width > 0 && height > 0 ? "qrc:/Harmora/App/assets/images/logo_harmora.png" : ""
            fillMode: Image.PreserveAspectCrop
            sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio), Math.ceil(height * Screen.devicePixelRatio))
        }
    }
}
