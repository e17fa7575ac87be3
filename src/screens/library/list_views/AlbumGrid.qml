import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The albums as a grid of cards, made as they scroll into view, with the footer
// under the grid. Tapping a card (or Enter on it) opens the album and plays it.
ColumnLayout {
    id: root
    objectName: "albumGrid"
    spacing: 0

    AlbumListModel {
        id: albums
        source: AlbumListModel.FilteredAlbums
    }

    GridView {
        id: grid
        objectName: "albumGridView"
        Layout.fillWidth: true
        Layout.fillHeight: true
        readonly property int columns: Math.max(1, Math.ceil((width + 10) / 310))
        readonly property real ratio: (Window.width >= 780) ? 0.77 : 0.72
        cellWidth: Math.floor(width / columns)
        cellHeight: Math.floor((cellWidth - 10) / ratio) + 10
        model: albums
        clip: true
        reuseItems: true
        cacheBuffer: cellHeight
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        focus: true
        activeFocusOnTab: true
        highlightMoveDuration: 0
        Accessible.role: Accessible.List
        Accessible.name: "Albums"

        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: cell
            required property int index
            required property string albumName
            required property string artistNames
            required property url artworkSource
            required property string accessibleLabel
            objectName: "albumCell"
            width: grid.cellWidth
            height: grid.cellHeight

            Accessible.role: Accessible.Button
            Accessible.name: accessibleLabel
            Accessible.onPressAction: albums.open(index)

            AlbumCard {
                anchors.fill: parent
                anchors.rightMargin: 10
                anchors.bottomMargin: 10
                albumName: cell.albumName
                artistNames: cell.artistNames
                artworkSource: cell.artworkSource
                keyboardCurrent: cell.GridView.isCurrentItem && grid.activeFocus
            }
            TapHandler {
                onTapped: albums.open(cell.index)
            }
        }

        Keys.onReturnPressed: if (currentIndex >= 0) albums.open(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) albums.open(currentIndex)

        ScrollEndState {
            id: scrollEnd
            view: grid
        }
    }

    EndOfListFooter {
        Layout.fillWidth: true
        listEmpty: grid.count === 0
        atEnd: scrollEnd.atEnd
    }
}
