import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvera

// A round icon button with a tooltip. A screen reader reads the tooltip as its
// name; Tab reaches it and Space or Enter presses it.
ToolButton {
    id: button
    property string iconName
    property string toolTipText
    property color iconColor: AppTheme.text
    property int iconSize: 24

    icon.source: iconName ? AppTheme.icon(iconName) : ""
    icon.width: iconSize
    icon.height: iconSize
    icon.color: enabled ? iconColor : AppTheme.disabled
    display: AbstractButton.IconOnly
    focusPolicy: Qt.StrongFocus

    ToolTip.visible: toolTipText !== "" && (hovered || visualFocus)
    ToolTip.text: toolTipText
    ToolTip.delay: 600

    Accessible.role: Accessible.Button
    Accessible.name: toolTipText !== "" ? toolTipText : text
    Accessible.onPressAction: button.clicked()

    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
}
