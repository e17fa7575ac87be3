import QtQuick
import QtQuick.Controls
import Halvera

// The frame of every dialog of the program: centred over the whole window, modal,
// taking the keyboard focus while open, the window behind dimmed to black.
Dialog {
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true

    Overlay.modal: Rectangle {
        color: "#99000000"
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
