import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvera

// The "Artists" section: the open artist's songs; else, once the library is loaded,
// the artists passing the genre filter as a list or a grid; else a progress
// indicator.
Loader {
    objectName: "artistListView"
    sourceComponent: Browse.showingArtistSongs ? playing
                     : (!Library.isLoaded ? loading : (Theme.isListView ? list : cards))

    Component {
        id: playing
        ArtistPlayingView {}
    }
    Component {
        id: list
        ShowArtistList {}
    }
    Component {
        id: cards
        ShowArtistCards {}
    }
    Component {
        id: loading
        Item {
            BusyIndicator {
                objectName: "artistsProgress"
                anchors.centerIn: parent
                running: true
                Material.accent: AppTheme.accent
                Accessible.name: "Loading"
            }
        }
    }
}
