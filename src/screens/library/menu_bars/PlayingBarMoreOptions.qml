import QtQuick
import QtQuick.Controls
import Halvera

// The play-mode menu: its icon shows the current mode; the menu opens over the
// button with the four modes, the current one marked.
IconButton {
    id: button
    objectName: "playModeButton"
    iconName: Player.playModeIcon
    toolTipText: "Play mode"
    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "playModeMenu"
        y: -implicitHeight
        Repeater {
            model: Player.playModes
            delegate: MenuItem {
                required property var modelData
                text: modelData.text
                icon.source: AppTheme.icon(modelData.icon)
                checkable: true
                checked: Player.playMode === modelData.mode
                Accessible.name: text.trim()
                onTriggered: Player.setPlayMode(modelData.mode)
            }
        }
    }
}
