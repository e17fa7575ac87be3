import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The volume in the playing bar: a button that mutes and unmutes, beside a short
// slider. The arrow keys on the slider and the mouse wheel over either move the volume
// in steps of 5 points; moving it ends a mute.
RowLayout {
    id: control
    objectName: "volumeControl"
    spacing: 0

    // Wheel turns add up until a whole notch (120) is reached, so that a touchpad's
    // small turns step as a mouse's notches do.
    property real wheelTurn: 0

    IconButton {
        objectName: "muteButton"
        implicitWidth: 36
        implicitHeight: 36
        iconSize: 20
        iconName: AudioLevel.muted || AudioLevel.volume === 0 ? "volume_off"
                : AudioLevel.volume < 0.5 ? "volume_down" : "volume_up"
        toolTipText: AudioLevel.muted ? "Unmute" : "Mute"
        onClicked: AudioLevel.toggleMute()
    }
    Slider {
        objectName: "volumeSlider"
        Layout.preferredWidth: 84
        implicitHeight: 36
        from: 0
        to: 1
        stepSize: 0.05
        value: AudioLevel.volume
        opacity: AudioLevel.muted ? 0.5 : 1
        focusPolicy: Qt.StrongFocus
        onMoved: AudioLevel.setVolume(value)
        Accessible.name: "Volume"
    }

    WheelHandler {
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: (event) => {
            control.wheelTurn += event.angleDelta.y
            while (Math.abs(control.wheelTurn) >= 120) {
                const up = control.wheelTurn > 0
                AudioLevel.stepVolume(up ? 5 : -5)
                control.wheelTurn += up ? -120 : 120
            }
        }
    }
}
