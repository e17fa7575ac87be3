import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The settings drawer's choice of volume levelling: off, by track or by album, from
// the loudness gain tags the files carry (files without them play as they are).
RowLayout {
    objectName: "volumeLevellingSetting"
    spacing: 16

    Icon {
        Layout.leftMargin: 16
        symbol: "volume_up"
        color: AppTheme.text
    }
    Label {
        Layout.fillWidth: true
        text: "Volume levelling"
        font.pixelSize: 16
        color: AppTheme.text
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    ComboBox {
        objectName: "volumeLevellingBox"
        Layout.rightMargin: 12
        model: AudioLevel.replayGainModes
        textRole: "text"
        valueRole: "mode"
        // The modes are listed in their own order: a mode is its index.
        currentIndex: AudioLevel.replayGainMode
        focusPolicy: Qt.StrongFocus
        onActivated: (index) => AudioLevel.setReplayGainMode(valueAt(index))
        Accessible.name: "Volume levelling"
    }
}
