import QtQuick
import QtQuick.Controls
import Halvera

// Tells the user that a song was saved on another device.
ModalDialog {
    id: dialog
    objectName: "notPlatformSongDialog"
    Accessible.name: "Song saved from other device."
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
