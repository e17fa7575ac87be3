import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The open playlist's header: a back button that returns to the playlists, and the
// playlist's name.
RowLayout {
    objectName: "playlistHeader"
    spacing: 4

    IconButton {
        objectName: "playlistBackButton"
        Layout.leftMargin: 6
        iconName: "arrow_back"
        iconColor: AppTheme.accent
        toolTipText: "Back"
        onClicked: Playlists.hidePlaylist()
    }
    Label {
        objectName: "playlistTitleName"
        Layout.fillWidth: true
        text: Playlists.selectedPlaylistName
        elide: Text.ElideRight
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: AppTheme.text
    }
}
