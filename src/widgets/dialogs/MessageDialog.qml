import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A modal message with one "Close" button, drawn over the whole window. It takes all
// input while open, so only the top dialog of the stack can be closed.
Item {
    id: dialog
    objectName: "messageDialog"
    property string message
    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: "#000000"
        opacity: 0.5
    }

    // Swallows clicks and wheel events meant for what lies beneath.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(480, Math.max(240, dialog.width - 64))
        height: column.implicitHeight + 48
        radius: 8
        color: theme.isDark ? "#2a2a2a" : "#ffffff"
        border.color: theme.accent
        border.width: 1

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16

            Label {
                objectName: "messageText"
                Layout.fillWidth: true
                text: dialog.message
                wrapMode: Text.WordWrap
                font.pixelSize: 16
                color: theme.isDark ? "white" : "black"
            }
            Button {
                objectName: "closeButton"
                Layout.alignment: Qt.AlignRight
                text: "Close"
                flat: true
                Material.foreground: theme.accent
                focus: true
                onClicked: dialogs.closeTop()
            }
        }
    }
}
