import QtQuick
import QtQuick.Controls
import Halvera

// Tells the user that a song was saved on another device.
ModalDialog {
    id: dialog
    objectName: "notPlatformSongDialog"
    // The title names the dialog for a screen reader; the message below is what shows.
    title: "Song saved from other device."
    header: null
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
