import QtQuick
import QtQuick.Window

// An album picture, with the app logo wherever there is none.
ArtworkImage {
    id: root
    fillMode: Image.PreserveAspectCrop
    // the logo's decoded size: cards draw it at about this size; a large picture asks for more
    property int placeholderSide: 256
    placeholder: Component {
        Image {
            objectName: "albumArtworkLogo"
            source: width > 0 && height > 0 ? "qrc:/Harmora/App/assets/images/logo_harmora.png" : ""
            fillMode: Image.PreserveAspectCrop
            // One decoded size shared by every card: a size per box (and per step of a card's
            // layout) decoded and scaled the logo afresh on the UI thread, most of a grid's first frame.
            sourceSize: Qt.size(root.placeholderSide, root.placeholderSide)
        }
    }
}
