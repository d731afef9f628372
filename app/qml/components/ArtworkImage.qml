import QtQuick
import QtQuick.Window
import Harmora.App

// Draws an artwork text: an existing local file, else a web address through the image cache, else
// the placeholder (which also stands in while a web image loads and when it fails). Pictures are
// decoded at the size shown, never at full size.
Item {
    id: root

    property string artwork: ""
    property Component placeholder: null
    property int fillMode: Image.PreserveAspectCrop
    // How wide the picture may be drawn; Infinity: as wide as the box.
    property real requestedWidth: Infinity

    readonly property url localFile: ArtworkPaths.existingFile(artwork)
    readonly property bool isWeb: localFile.toString() === "" && ArtworkPaths.isNetworkUrl(artwork)
    readonly property url imageSource: localFile.toString() !== "" ? localFile : (isWeb ? artwork : "")
    readonly property bool showsPlaceholder: image.status !== Image.Ready

    Image {
        id: image
        objectName: "artworkImage"
        anchors.centerIn: parent
        width: Math.min(root.width, root.requestedWidth)
        height: root.height
        fillMode: root.fillMode
        asynchronous: true
        // Only once the box has a size: a zero source size would decode the full picture.
        source: width > 0 && height > 0 ? root.imageSource : ""
        sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio), Math.ceil(height * Screen.devicePixelRatio))
        visible: status === Image.Ready
    }

    Loader {
        objectName: "artworkPlaceholder"
        anchors.fill: parent
        active: root.showsPlaceholder
        sourceComponent: root.placeholder
    }
}
