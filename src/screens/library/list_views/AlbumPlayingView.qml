import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The open album: its header over one row per song of the list the player was given
// when the album opened. The row of the song being played is selected, whatever list
// the player plays; tapping a row plays the album from that song. Escape goes back.
Item {
    id: view
    objectName: "albumPlayingView"

    SongListModel {
        id: songs
        source: SongListModel.SelectedAlbumSongs
    }

    ColumnLayout {
        anchors.fill: parent
        visible: Browse.hasAlbumSongs
        spacing: 0

        AlbumSongsTitle {
            Layout.fillWidth: true
        }

        ListView {
            id: list
            objectName: "albumSongList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: songs
            clip: true
            reuseItems: true
            cacheBuffer: 560
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            focus: true
            activeFocusOnTab: true
            highlightMoveDuration: 0
            Accessible.role: Accessible.List
            Accessible.name: Browse.albumName

            ScrollBar.vertical: ScrollBar {}

            delegate: SongRow {
                showPlayNext: false
                onClicked: {
                    list.currentIndex = index
                    Browse.playAlbumRow(index)
                }
            }

            Keys.onReturnPressed: if (currentIndex >= 0) Browse.playAlbumRow(currentIndex)
            Keys.onEnterPressed: if (currentIndex >= 0) Browse.playAlbumRow(currentIndex)
            Keys.onEscapePressed: Browse.stopShowingAlbumSongs()
        }
    }
}
