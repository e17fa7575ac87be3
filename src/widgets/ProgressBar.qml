import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvera

// The position slider with the elapsed and remaining time. The position comes from
// the player every 300 ms while it plays; moving the slider seeks. Without a known
// length the slider is disabled and both labels read "--:--".
RowLayout {
    id: bar
    objectName: "progressBar"
    property double trackDuration: -1
    spacing: 8

    PlaybackProgress {
        id: progress
        durationMs: bar.trackDuration
    }

    Label {
        objectName: "elapsedLabel"
        text: progress.elapsedText
        font.pixelSize: 12
        color: AppTheme.dimText
        Layout.preferredWidth: 40
        horizontalAlignment: Text.AlignRight
        Accessible.ignored: true
    }

    Slider {
        id: slider
        objectName: "positionSlider"
        Layout.fillWidth: true
        Layout.preferredHeight: 20
        from: 0
        to: progress.maximum
        enabled: progress.seekable
        focusPolicy: Qt.StrongFocus
        stepSize: 0
        Material.accent: AppTheme.accent
        // While the user drags, the slider follows the hand; the next poll sets it.
        Binding on value {
            value: progress.value
            when: !slider.pressed
            restoreMode: Binding.RestoreNone
        }
        onMoved: progress.seek(value)
        Keys.onLeftPressed: progress.seek(Math.max(0, progress.value - 5))
        Keys.onRightPressed: progress.seek(Math.min(progress.maximum, progress.value + 5))
        Accessible.role: Accessible.Slider
        Accessible.name: progress.spokenValue
    }

    Label {
        objectName: "remainingLabel"
        text: progress.remainingText
        font.pixelSize: 12
        color: AppTheme.dimText
        Layout.preferredWidth: 40
        Accessible.ignored: true
    }
}
