import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvera

// The floating round "+" button that names and creates a new playlist.
RoundButton {
    id: button
    objectName: "newPlaylistButton"
    implicitWidth: 56
    implicitHeight: 56
    icon.source: AppTheme.icon("add")
    icon.color: AppTheme.onFillText
    icon.width: 28
    icon.height: 28
    Material.background: AppTheme.accent
    Material.elevation: 6
    focusPolicy: Qt.StrongFocus

    ToolTip.visible: hovered || visualFocus
    ToolTip.text: "New playlist"
    ToolTip.delay: 600

    Accessible.role: Accessible.Button
    Accessible.name: "New playlist"
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    onClicked: dialog.active = true

    Loader {
        id: dialog
        active: false
        sourceComponent: NewPlaylistDialog {
            onClosed: Qt.callLater(() => dialog.active = false)
        }
        onLoaded: item.open()
    }
}
