import QtQuick
import QtQuick.Controls
import Halvera

// Tells the user that a song was saved on another device.
Dialog {
    id: dialog
    objectName: "notPlatformSongDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // Keyboard input goes into the dialog while it is open.
    focus: true
    Label {
        text: "Song saved from other device."
        color: AppTheme.text
    }
    footer: DialogButtonBox {
        alignment: Qt.AlignHCenter
        TextButton {
            text: "Close"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
