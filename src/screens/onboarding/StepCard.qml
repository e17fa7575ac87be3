import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvera

// One step of the onboarding: its status icon and title, what it does, and its
// buttons. The primary button shows a spinner instead of its label while the step
// is in progress, and stays enabled so the step can be run again.
Rectangle {
    id: card
    property string title
    property string description
    property string status: "pending"
    // {icon, color, word} of the status icon.
    property var look: ({ icon: "radio_button_unchecked", color: "#B3FFFFFF", word: "not started" })
    // What a screen reader hears of the step's state, e.g. "Library scan: done".
    property string statusName
    property string actionLabel
    property bool actionEnabled: true
    property string secondLabel
    property bool secondEnabled: true
    signal action()
    signal secondAction()

    function focusAction() { primary.forceActiveFocus() }

    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: "#14FFFFFF"

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        RowLayout {
            spacing: 10
            Icon {
                objectName: "stepStatusIcon"
                property string status: card.status
                symbol: card.look.icon
                color: card.look.color
                Accessible.ignored: false
                Accessible.role: Accessible.StaticText
                Accessible.name: card.statusName + ": " + card.look.word
            }
            Label {
                Layout.fillWidth: true
                text: card.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: "white"
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Label {
            Layout.fillWidth: true
            text: card.description
            font.pixelSize: 13
            color: "#CCCCCC"
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.topMargin: 4
            spacing: 10

            Button {
                id: primary
                objectName: "stepAction"
                text: card.actionLabel
                enabled: card.actionEnabled
                focusPolicy: Qt.StrongFocus
                font.capitalization: Font.MixedCase
                Accessible.role: Accessible.Button
                Accessible.name: text
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: card.action()
                background: Rectangle {
                    implicitWidth: 140
                    implicitHeight: 40
                    radius: 6
                    color: primary.enabled ? "#1762DD" : "#4A4A4A"
                    border.width: primary.visualFocus ? 2 : 0
                    border.color: "white"
                }
                contentItem: Item {
                    implicitWidth: label.implicitWidth
                    implicitHeight: label.implicitHeight
                    Label {
                        id: label
                        anchors.centerIn: parent
                        visible: card.status !== "inProgress"
                        text: primary.text
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: primary.enabled ? "white" : "#80FFFFFF"
                    }
                    BusyIndicator {
                        objectName: "stepSpinner"
                        anchors.centerIn: parent
                        width: 28
                        height: 28
                        visible: card.status === "inProgress"
                        running: visible
                        Material.accent: "white"
                    }
                }
            }
            Button {
                id: second
                objectName: "stepSecondAction"
                visible: card.secondLabel !== ""
                text: card.secondLabel
                enabled: card.secondEnabled
                focusPolicy: Qt.StrongFocus
                font.capitalization: Font.MixedCase
                Accessible.role: Accessible.Button
                Accessible.name: text
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: card.secondAction()
                background: Rectangle {
                    implicitWidth: 100
                    implicitHeight: 40
                    radius: 6
                    color: "transparent"
                    border.width: second.visualFocus ? 2 : 1
                    border.color: second.enabled ? "white" : "#55FFFFFF"
                }
                contentItem: Label {
                    text: second.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 14
                    color: second.enabled ? "white" : "#80FFFFFF"
                }
            }
        }
    }
}
