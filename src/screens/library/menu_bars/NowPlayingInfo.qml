import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The current song: its artwork, title and artist, or "No track selected".
RowLayout {
    id: info
    objectName: "nowPlayingInfo"
    spacing: 10

    Icon {
        visible: !Player.hasCurrentSong
        symbol: "music_note"
        color: AppTheme.dimText
    }
    Label {
        objectName: "noTrackLabel"
        visible: !Player.hasCurrentSong
        text: "No track selected"
        color: AppTheme.dimText
        Layout.fillWidth: true
        elide: Text.ElideRight
    }

    Item {
        visible: Player.hasCurrentSong
        Layout.preferredWidth: 48
        Layout.preferredHeight: 48
        ArtworkImage {
            objectName: "nowPlayingArtwork"
            anchors.fill: parent
            source: Player.currentArtworkSource
        }
        RoundedCorners {
            cornerRadius: 6
            surroundColor: AppTheme.bar
        }
    }
    ColumnLayout {
        visible: Player.hasCurrentSong
        Layout.fillWidth: true
        spacing: 0
        Label {
            objectName: "nowPlayingTitle"
            Layout.fillWidth: true
            text: Player.currentTrackName
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: AppTheme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.description: "Now playing"
        }
        Label {
            objectName: "nowPlayingArtist"
            Layout.fillWidth: true
            text: Player.currentArtistNames
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: AppTheme.dimText
        }
        // What is known of the song's own concert pitch, shown while retuning from it.
        Label {
            objectName: "nowPlayingRecordingPitch"
            visible: Player.tuneFromRecording && text !== ""
            Layout.fillWidth: true
            text: Player.recordingPitchText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 11
            color: AppTheme.dimText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && Player.hasCurrentSong && Player.recordingPitchText !== ""
    ToolTip.text: Player.recordingPitchText
    ToolTip.delay: 600
}
