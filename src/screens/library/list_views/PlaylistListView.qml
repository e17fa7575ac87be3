import QtQuick
import Halvera

// The "Playlists" section: the open playlist's songs, else the playlists as a list
// (which can remove them) or as a grid of cards.
Loader {
    objectName: "playlistListView"
    sourceComponent: Playlists.isShowingPlaylist ? songs : (Theme.isListView ? list : grid)

    Component {
        id: songs
        PlaylistSongsView {}
    }
    Component {
        id: list
        PlaylistList {}
    }
    Component {
        id: grid
        PlaylistGrid {}
    }
}
