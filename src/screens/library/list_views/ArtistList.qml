import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The artists as a list: a music-note icon, the name and, when known, the song
// count. The footer stays under the list. Tapping a row (or Enter on it) shows the
// artist's songs.
ColumnLayout {
    objectName: "artistList"
    spacing: 0

    ArtistListModel {
        id: artists
        source: ArtistListModel.FilteredArtists
    }

    ListView {
        id: list
        objectName: "artistRows"
        Layout.fillWidth: true
        Layout.fillHeight: true
        model: artists
        clip: true
        reuseItems: true
        cacheBuffer: 560
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        focus: true
        activeFocusOnTab: true
        highlightMoveDuration: 0
        Accessible.role: Accessible.List
        Accessible.name: "Artists"

        ScrollBar.vertical: ScrollBar {}

        delegate: BrowseRow {
            required property string artistName
            required property string songCount
            objectName: "artistRow"
            title: artistName
            subtitle: songCount
            onClicked: {
                list.currentIndex = index
                artists.open(index)
            }
        }

        Keys.onReturnPressed: if (currentIndex >= 0) artists.open(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) artists.open(currentIndex)

        ScrollEndState {
            id: scrollEnd
            view: list
        }
    }

    EndOfListFooter {
        Layout.fillWidth: true
        listEmpty: list.count === 0
        atEnd: scrollEnd.atEnd
    }
}
