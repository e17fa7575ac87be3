import QtQuick
import QtQuick.Controls
import Halvera

// The rate prompt. "Later" (or a click outside) changes nothing; "Rate" opens the
// store page and, when that worked, the prompt does not come back.
ModalDialog {
    id: dialog
    objectName: "rateDialog"
    required property LibraryScreenState state
    title: "Enjoying Halvera?"
    Label {
        text: "Please take a moment to rate the app."
        color: AppTheme.text
    }
    footer: DialogButtonBox {
        TextButton {
            objectName: "laterButton"
            text: "Later"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        TextButton {
            objectName: "rateButton"
            text: "Rate"
            enabled: dialog.state.ratingLinkAvailable
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                dialog.state.rate()
                dialog.close()
            }
        }
    }
}
