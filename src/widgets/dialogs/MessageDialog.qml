import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvera

// A modal message with one "Close" button. Messages stack: each opens over the
// ones before it, and "Close" (or Escape) closes the top one. Messages lie above
// every other dialog, so a message that asks for an action (choose the music folder
// again) is read before the dialog where the action is taken, not found after it.
ModalDialog {
    id: dialog
    property string message
    // Position in the stack of open messages, bottom first.
    property int stackIndex: 0
    // The title names the dialog for a screen reader; the message below is what shows.
    title: message
    header: null

    width: Math.min(480, Math.max(240, (parent ? parent.width : 480) - 64))
    visible: true
    // The stack decides what is open: only "Close" or Escape on the top message
    // closes it.
    closePolicy: Popup.NoAutoClose
    z: 1000 + stackIndex
    padding: 24

    contentItem: ColumnLayout {
        objectName: "messageDialog"
        property int stackIndex: dialog.stackIndex
        spacing: 16
        Keys.onEscapePressed: Dialogs.closeTop()

        Label {
            objectName: "messageText"
            Layout.fillWidth: true
            text: dialog.message
            wrapMode: Text.WordWrap
            font.pixelSize: 16
            color: AppTheme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        TextButton {
            objectName: "closeButton"
            Layout.alignment: Qt.AlignRight
            text: "Close"
            focus: true
            onClicked: Dialogs.closeTop()
        }
    }
}
