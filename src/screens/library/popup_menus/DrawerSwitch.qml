import QtQuick
import QtQuick.Controls
import Halvera

// A switch entry of the settings drawer: an icon, the title and the switch. The
// switch follows `on`; turning it (click, Space or Enter) asks `toggledTo(value)` to
// change the setting, and it follows the setting again afterwards.
SwitchDelegate {
    id: entry
    property string iconName
    property bool on
    signal toggledTo(bool value)

    implicitHeight: 52
    checked: on
    focusPolicy: Qt.StrongFocus
    icon.source: AppTheme.icon(iconName)
    icon.color: AppTheme.text
    font.pixelSize: 16
    Accessible.name: text

    function turn() {
        entry.toggle()
        entry.toggled()
    }
    Keys.onReturnPressed: turn()
    Keys.onEnterPressed: turn()

    onToggled: {
        entry.toggledTo(checked)
        checked = Qt.binding(() => entry.on)
    }
}
