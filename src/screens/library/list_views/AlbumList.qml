import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The albums as a list: a music-note icon, the album name over its artist. The
// footer stays under the list. Tapping a row (or Enter on it) opens the album and
// plays it.
ColumnLayout {
    objectName: "albumList"
    spacing: 0

    AlbumListModel {
        id: albums
        source: AlbumListModel.FilteredAlbums
    }

    ListView {
        id: list
        objectName: "albumRows"
        Layout.fillWidth: true
        Layout.fillHeight: true
        model: albums
        clip: true
        reuseItems: true
        cacheBuffer: 560
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        focus: true
        activeFocusOnTab: true
        highlightMoveDuration: 0
        Accessible.role: Accessible.List
        Accessible.name: "Albums"

        ScrollBar.vertical: ScrollBar {}

        delegate: BrowseRow {
            required property string albumName
            required property string artistNames
            objectName: "albumRow"
            title: albumName
            subtitle: artistNames
            onClicked: {
                list.currentIndex = index
                albums.open(index)
            }
        }

        Keys.onReturnPressed: if (currentIndex >= 0) albums.open(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) albums.open(currentIndex)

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
