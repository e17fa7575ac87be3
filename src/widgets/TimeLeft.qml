import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The sleep timer's remaining time, changing every second, and a button that ends
// the countdown without touching playback.
RowLayout {
    objectName: "timeLeft"
    spacing: 0

    Label {
        objectName: "timeLeftText"
        text: SleepTimer.timeLeftText
        font.pixelSize: 15
        color: AppTheme.accentText
        Accessible.role: Accessible.StaticText
        Accessible.name: "Time left " + text
    }
    IconButton {
        objectName: "cancelTimerButton"
        iconName: "cancel"
        iconSize: 20
        iconColor: AppTheme.dimText
        toolTipText: "Cancel timer"
        onClicked: SleepTimer.stopTimer()
    }
}
