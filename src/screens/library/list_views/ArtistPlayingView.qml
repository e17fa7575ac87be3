import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The open artist: the header with the back button, then the artist's albums as a
// strip (when there are any) and one row per song of the list the player was given
// when the artist opened. Nothing plays until a row is tapped; the row of the song
// being played is selected, whatever list the player plays. Escape goes back.
Item {
    id: view
    objectName: "artistPlayingView"

    SongListModel {
        id: songs
        source: SongListModel.SelectedArtistSongs
    }

    ColumnLayout {
        anchors.fill: parent
        visible: Browse.hasArtistSongs
        spacing: 0

        ArtistSongsTitle {
            Layout.fillWidth: true
        }

        ListView {
            id: list
            objectName: "artistSongList"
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
            Accessible.name: Browse.artistName

            ScrollBar.vertical: ScrollBar {}

            header: ArtistAlbumStrip {
                width: list.width
            }

            delegate: SongRow {
                showPlayNext: false
                onClicked: {
                    list.currentIndex = index
                    Browse.playArtistRow(index)
                }
            }

            Keys.onReturnPressed: if (currentIndex >= 0) Browse.playArtistRow(currentIndex)
            Keys.onEnterPressed: if (currentIndex >= 0) Browse.playArtistRow(currentIndex)
            Keys.onEscapePressed: Browse.stopShowingArtistSongs()
        }
    }
}
