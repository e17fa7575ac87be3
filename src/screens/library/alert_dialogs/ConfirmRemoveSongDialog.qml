import QtQuick
import QtQuick.Controls
import Halvera

// Asks before a song leaves a playlist. `answered(true)` for "Accept", `answered(false)`
// for "Cancel"; dismissed by a click outside it answers nothing.
ModalDialog {
    id: dialog
    objectName: "confirmRemoveSongDialog"
    signal answered(bool accepted)
    // The title names the dialog for a screen reader; the question below is what shows.
    title: "Remove song from playlist?"
    header: null
    Label {
        text: "Remove song from playlist?"
        color: AppTheme.text
    }
    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        TextButton {
            objectName: "acceptButton"
            text: "Accept"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: answered(true)
    onRejected: answered(false)
}
