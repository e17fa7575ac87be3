import QtQuick
import QtQuick.Controls
import Halvera

// "Play all": plays a copy of the songs view's list from its first song. Pressable
// while that list holds a song.
TextButton {
    objectName: "playAllButton"
    text: "Play all"
    icon.source: AppTheme.icon("play_arrow-fill")
    icon.color: labelColor
    enabled: Browse.canPlayAll
    onClicked: Player.playAllSongs()
}
