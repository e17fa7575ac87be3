import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvera

// The frame of every dialog of the program: centred over the whole window, modal,
// taking the keyboard focus while open, the window behind dimmed to black.
Dialog {
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    Material.background: AppTheme.dialog

    Overlay.modal: Rectangle {
        color: AppTheme.modalDim
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
