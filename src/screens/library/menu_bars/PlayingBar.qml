import QtQuick
import QtQuick.Layouts
import Halvera

// The strip along the bottom of the library screen: what plays, the transport
// controls with the position slider, the frequency and play-mode buttons and the
// search box.
Rectangle {
    id: bar
    objectName: "playingBar"
    signal frequencyRequested()

    implicitHeight: 62
    color: AppTheme.bar
    Behavior on color { ColorAnimation { duration: AppTheme.colorAnimationMs } }

    // The top border line in the accent colour.
    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: AppTheme.divider
    }

    // Bottom layer: the song at the left, the search box at the right (declared at
    // the end). The song's part never runs under the centred controls.
    NowPlayingInfo {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, Math.min(bar.width * 0.3, controls.x - 24))
    }

    // Top layer, centred over the whole bar.
    ColumnLayout {
        id: controls
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        RowLayout {
            objectName: "controlRow"
            Layout.alignment: Qt.AlignHCenter
            spacing: 2

            IconButton {
                objectName: "favoriteButton"
                visible: Player.hasCurrentSong
                implicitWidth: 36
                implicitHeight: 36
                iconSize: 20
                iconName: Player.currentIsFavorite ? "favorite-fill" : "favorite"
                iconColor: Player.currentIsFavorite ? AppTheme.accent : AppTheme.text
                toolTipText: Player.currentIsFavorite ? "Remove from favorites" : "Add to favorites"
                onClicked: Player.toggleLikeCurrent()
            }
            AddToPlaylistMenu {
                objectName: "currentAddToPlaylist"
                visible: Player.hasCurrentSong
                song: Player.currentSong
                implicitWidth: 36
                implicitHeight: 36
                iconSize: 20
            }
            IconButton {
                objectName: "previousButton"
                implicitWidth: 36
                implicitHeight: 36
                iconName: "skip_previous-fill"
                toolTipText: "Previous track"
                enabled: Player.hasCurrentSong
                onClicked: Player.playPrevious()
            }
            IconButton {
                objectName: "playButton"
                implicitWidth: 40
                implicitHeight: 36
                iconSize: 30
                iconName: Player.isPlaying ? "pause-fill" : "play_arrow-fill"
                toolTipText: Player.isPlaying ? "Pause" : "Play"
                enabled: Player.hasCurrentSong
                onClicked: Player.togglePlay()
            }
            IconButton {
                objectName: "nextButton"
                implicitWidth: 36
                implicitHeight: 36
                iconName: "skip_next-fill"
                toolTipText: "Next track"
                enabled: Player.hasCurrentSong
                onClicked: Player.playNext()
            }
            TextButton {
                objectName: "frequencyButton"
                implicitHeight: 36
                text: Player.frequencyLabel
                onClicked: bar.frequencyRequested()
            }
            PlayingBarMoreOptions {
                implicitWidth: 36
                implicitHeight: 36
                iconSize: 20
            }
            VolumeControl {}
        }

        ProgressBar {
            visible: Player.hasCurrentSong
            Layout.preferredWidth: 440
            Layout.alignment: Qt.AlignHCenter
            trackDuration: Player.currentDurationMs
        }
        Item {
            visible: !Player.hasCurrentSong
            Layout.preferredWidth: 440
            Layout.preferredHeight: 14
        }
    }

    // Last, so that Tab reaches it after the controls.
    SearchBox {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(120, Math.min(bar.width * 0.2, bar.width - controls.x - controls.width - 36))
        height: 40
    }
}
