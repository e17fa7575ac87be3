import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The songs as a grid of cards, cells made as they scroll into view, with the footer
// under the grid. Cells are at most 300 points wide with 10 points between them.
ColumnLayout {
    id: root
    objectName: "songListViewGrid"
    required property SongListModel songs
    property alias grid: grid
    spacing: 0

    GridView {
        id: grid
        objectName: "songGrid"
        Layout.fillWidth: true
        Layout.fillHeight: true
        readonly property int columns: Math.max(1, Math.ceil((width + 10) / 310))
        readonly property real ratio: (Window.width >= 780) ? 0.77 : 0.72
        cellWidth: Math.floor(width / columns)
        cellHeight: Math.floor((cellWidth - 10) / ratio) + 10
        model: root.songs
        clip: true
        reuseItems: true
        cacheBuffer: cellHeight
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        focus: true
        activeFocusOnTab: true
        highlightMoveDuration: 0
        Accessible.role: Accessible.List
        Accessible.name: "Songs"

        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: cell
            required property int index
            required property string trackName
            required property string artistNames
            required property string genre
            required property string durationText
            required property url artworkSource
            required property string accessibleLabel
            width: grid.cellWidth
            height: grid.cellHeight

            Accessible.role: Accessible.Button
            Accessible.name: accessibleLabel
            Accessible.onPressAction: cell.play()

            function play() {
                grid.currentIndex = index
                Player.playFromLibrary(index)
            }

            SongCard {
                anchors.fill: parent
                anchors.rightMargin: 10
                anchors.bottomMargin: 10
                trackName: cell.trackName
                artistNames: cell.artistNames
                genre: cell.genre
                durationText: cell.durationText
                artworkSource: cell.artworkSource
                keyboardCurrent: cell.GridView.isCurrentItem && grid.activeFocus
            }
            TapHandler {
                onTapped: cell.play()
            }
        }

        Keys.onReturnPressed: if (currentIndex >= 0) Player.playFromLibrary(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) Player.playFromLibrary(currentIndex)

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
