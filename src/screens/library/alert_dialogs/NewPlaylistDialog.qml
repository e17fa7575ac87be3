import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// Names a new playlist. "Save" and Enter work only while the name is not empty; a
// name already taken opens "Try another name" over this dialog, which stays open
// with the typed text.
ModalDialog {
    id: dialog
    objectName: "newPlaylistDialog"
    width: 360
    title: "New Playlist"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function savePlaylist(name) {
        if (name === "")
            return
        if (Playlists.newPlaylist(name))
            dialog.close()
        else
            nameTaken.open()
    }

    onOpened: nameField.forceActiveFocus()

    contentItem: TextField {
        id: nameField
        objectName: "playlistNameField"
        placeholderText: "Name"
        selectByMouse: true
        Accessible.name: "Name"
        onAccepted: dialog.savePlaylist(text)
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: dialog.close()
        }
        TextButton {
            objectName: "saveButton"
            text: "Save"
            enabled: nameField.text !== ""
            // Saving closes the dialog only when the name is free.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.savePlaylist(nameField.text)
        }
    }

    ModalDialog {
        id: nameTaken
        objectName: "tryAnotherNameDialog"
        title: "Try another name"
        Label {
            text: "A playlist with that name already exists."
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            TextButton {
                objectName: "okButton"
                text: "Ok"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: nameTaken.close()
            }
        }
    }
}
