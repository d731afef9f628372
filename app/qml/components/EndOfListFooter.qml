import QtQuick
import QtQuick.Controls

// Below every song, album and artist overview: why the list is empty, or that it ends here.
Item {
    id: footer
    objectName: "endOfListFooter"
    property bool atEnd: false
    property bool hasItems: false
    readonly property string text: !hasItems ? "No music has been found" : (atEnd ? "End Of List" : "")

    implicitHeight: text === "" ? 8 : label.implicitHeight + 8
    Label {
        id: label
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 18
        // one fixed line: the text appearing moves the list's end by less than the 24-unit edge
        lineHeightMode: Text.FixedHeight
        lineHeight: 22
        text: footer.text
        visible: text !== ""
    }
}
