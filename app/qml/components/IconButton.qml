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
    // a button that opens a menu hides its tip while the menu is open, or the tip covers an item
    property bool tipHidden: false

    display: AbstractButton.IconOnly
    icon.source: iconName ? "qrc:/Harmora/App/assets/icons/" + iconName + ".svg" : ""
    icon.width: iconSize
    icon.height: iconSize
    icon.color: enabled ? Material.foreground : Qt.rgba(Material.foreground.r, Material.foreground.g,
                                                         Material.foreground.b, 0.4)
    padding: 2
    focusPolicy: Qt.TabFocus
    ToolTip.visible: hovered && tip !== "" && !tipHidden
    ToolTip.text: tip
    ToolTip.delay: 500
    Accessible.name: text
    // a tooltip that says more than the name (the play mode) is read as the description; Qt 6.4
    // leaves a disabled control's state "enabled", so the description says it instead
    Accessible.description: !enabled ? "Unavailable" : tip !== text ? tip : ""
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    FocusRing { inset: 0; radius: width / 2 }
}
