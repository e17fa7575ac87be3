import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvera

// The frequency chooser: the eleven reference frequencies; the one in force is
// selected and has the keyboard focus. Choosing a line retunes at once and the
// dialog stays open until "Done".
ModalDialog {
    id: dialog
    objectName: "frequenciesDialog"
    width: 300
    height: Math.min(parent ? parent.height - 40 : 640, 640)
    padding: 8

    header: Column {
        Label {
            width: parent.width
            text: "Orvane Frequencies"
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 20
            font.weight: Font.DemiBold
            padding: 16
            color: AppTheme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        // While retuning from each recording's own pitch: how the current song gets there.
        Label {
            objectName: "heardReferenceLine"
            visible: Player.tuneFromRecording && text !== ""
            width: parent.width
            text: Player.heardReferenceText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            leftPadding: 16
            rightPadding: 16
            bottomPadding: 8
            font.pixelSize: 12
            color: AppTheme.dimText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    onOpened: {
        list.currentIndex = list.selectedRow()
        list.positionViewAtIndex(list.currentIndex, ListView.Contain)
        list.forceActiveFocus()
    }

    contentItem: ListView {
        id: list
        objectName: "frequencyList"
        clip: true
        model: Player.frequencies
        keyNavigationEnabled: true
        focus: true
        Accessible.role: Accessible.List
        Accessible.name: "Frequencies"

        function selectedRow() {
            for (let row = 0; row < count; ++row)
                if (model[row].index === Player.frequencyIndex)
                    return row
            return 0
        }

        delegate: ItemDelegate {
            id: line
            required property var modelData
            required property int index
            readonly property bool selected: modelData.index === Player.frequencyIndex
            objectName: "frequencyLine"
            width: ListView.view.width
            height: 44
            text: modelData.label
            highlighted: ListView.isCurrentItem && list.activeFocus
            focusPolicy: Qt.NoFocus
            Accessible.role: Accessible.ListItem
            Accessible.name: text
            Accessible.selected: selected
            Accessible.onPressAction: line.clicked()
            background: Rectangle {
                color: line.selected ? AppTheme.accentFill : (line.hovered ? AppTheme.rowHover : "transparent")
                border.width: line.highlighted && !line.selected ? 1 : 0
                border.color: AppTheme.focusRing
                radius: 4
            }
            contentItem: Label {
                text: line.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 16
                color: line.selected ? AppTheme.onFillText : AppTheme.text
            }
            onClicked: {
                list.currentIndex = index
                Player.setPitch(modelData.index)
            }
        }
        Keys.onReturnPressed: currentItem && currentItem.clicked()
        Keys.onEnterPressed: currentItem && currentItem.clicked()
        Keys.onSpacePressed: currentItem && currentItem.clicked()
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "doneButton"
            text: "Done"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
