import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// An icon-only button whose text is its accessible name and its tooltip, pressable from the
// accessibility tree as well as by pointer and keyboard.
ToolButton {
    id: control
    property string iconName
    property int iconSize: 22
    property string tip: text

    display: AbstractButton.IconOnly
    icon.source: iconName ? "qrc:/Harmora/App/assets/icons/" + iconName + ".svg" : ""
    icon.width: iconSize
    icon.height: iconSize
    icon.color: enabled ? Material.foreground : Qt.rgba(Material.foreground.r, Material.foreground.g,
                                                         Material.foreground.b, 0.4)
    padding: 2
    focusPolicy: Qt.TabFocus
    ToolTip.visible: hovered && tip !== ""
    ToolTip.text: tip
    ToolTip.delay: 500
    Accessible.name: text
    // a tooltip that says more than the name (the play mode) is read as the description
    Accessible.description: tip !== text ? tip : ""
    Accessible.onPressAction: if (enabled) clicked()
}
