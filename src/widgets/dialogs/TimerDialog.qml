import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// Asks for the sleep timer's minutes: digits only, at most three. Enter starts the
// timer when the minutes are above 0 (and does nothing otherwise); "Start" starts
// it under the same rule and closes the dialog in any case; "Cancel", Escape or a
// click outside close it.
ModalDialog {
    id: dialog
    objectName: "timerDialog"
    // Names the dialog for a screen reader; the header below shows it.
    title: "Set timer"
    width: 300

    readonly property int minutes: SleepTimer.minutesFrom(minutesField.text)

    header: Label {
        text: "Set timer"
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 20
        font.weight: Font.DemiBold
        padding: 16
        color: AppTheme.text
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    onOpened: {
        minutesField.clear()
        minutesField.forceActiveFocus()
    }

    contentItem: TextField {
        id: minutesField
        objectName: "minutesField"
        placeholderText: "Minutes"
        maximumLength: 3
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,3}/ }
        inputMethodHints: Qt.ImhDigitsOnly
        selectByMouse: true
        Accessible.name: "Minutes"
        onAccepted: {
            if (dialog.minutes > 0) {
                SleepTimer.startTimer(dialog.minutes)
                dialog.close()
            }
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "timerCancelButton"
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: dialog.close()
        }
        TextButton {
            objectName: "timerStartButton"
            text: "Start"
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                if (dialog.minutes > 0)
                    SleepTimer.startTimer(dialog.minutes)
                dialog.close()
            }
        }
    }
}
