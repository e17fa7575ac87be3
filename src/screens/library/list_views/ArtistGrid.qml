import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The artists as a grid of cards, made as they scroll into view, with the footer
// under the grid. Tapping a card (or Enter on it) shows the artist's songs.
ColumnLayout {
    objectName: "artistGrid"
    spacing: 0

    ArtistListModel {
        id: artists
        source: ArtistListModel.FilteredArtists
    }

    GridView {
        id: grid
        objectName: "artistGridView"
        Layout.fillWidth: true
        Layout.fillHeight: true
        readonly property int columns: Math.max(1, Math.ceil((width + 10) / 310))
        readonly property real ratio: (Window.width >= 780) ? 0.77 : 0.72
        cellWidth: Math.floor(width / columns)
        cellHeight: Math.floor((cellWidth - 10) / ratio) + 10
        model: artists
        clip: true
        reuseItems: true
        cacheBuffer: cellHeight
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        focus: true
        activeFocusOnTab: true
        highlightMoveDuration: 0
        Accessible.role: Accessible.List
        Accessible.name: "Artists"

        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: cell
            required property int index
            required property string artistName
            required property string songCount
            required property url imageSource
            required property string accessibleLabel
            objectName: "artistCell"
            width: grid.cellWidth
            height: grid.cellHeight

            Accessible.role: Accessible.Button
            Accessible.name: accessibleLabel
            Accessible.onPressAction: artists.open(index)

            ArtistCard {
                anchors.fill: parent
                anchors.rightMargin: 10
                anchors.bottomMargin: 10
                artistName: cell.artistName
                songCount: cell.songCount
                imageSource: cell.imageSource
                keyboardCurrent: cell.GridView.isCurrentItem && grid.activeFocus
            }
            TapHandler {
                onTapped: artists.open(cell.index)
            }
        }

        Keys.onReturnPressed: if (currentIndex >= 0) artists.open(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) artists.open(currentIndex)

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
