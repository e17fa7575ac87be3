import QtQuick
import QtQuick.Controls
import Halvera

// The settings drawer, sliding in from the trailing edge of the library screen.
Drawer {
    id: drawer
    objectName: "settingsDrawer"
    edge: Qt.RightEdge
    width: Math.min(360, (parent ? parent.width : 360) * 0.8)
    height: parent ? parent.height : 0

    background: Rectangle {
        color: AppTheme.page
        Rectangle {
            width: 1
            height: parent.height
            color: AppTheme.divider
        }
    }
}
