import QtQuick
import Halvera

// The "Albums" section: the open album's songs, else the albums passing the genre
// filter as a list or as a grid. While the library loads, the overview shows what
// the library holds so far.
Loader {
    objectName: "albumListView"
    sourceComponent: Browse.showingAlbumSongs ? playing : (Theme.isListView ? list : cards)

    Component {
        id: playing
        AlbumPlayingView {}
    }
    Component {
        id: list
        ShowAlbumList {}
    }
    Component {
        id: cards
        ShowAlbumCards {}
    }
}
