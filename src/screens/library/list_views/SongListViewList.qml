import QtQuick
import QtQuick.Controls
import Halvera

// The songs as a list, with the footer as its last row. Tapping a row plays the
// library list from that row.
ListView {
    id: list
    objectName: "songListViewList"
    required property SongListModel songs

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
    Accessible.name: "Songs"

    ScrollBar.vertical: ScrollBar {}

    ScrollEndState {
        id: scrollEnd
        view: list
    }

    delegate: SongRow {
        onClicked: {
            list.currentIndex = index
            Player.playFromLibrary(index)
        }
    }

    footer: EndOfListFooter {
        listEmpty: list.count === 0
        atEnd: scrollEnd.atEnd
    }

    Keys.onReturnPressed: if (currentIndex >= 0) Player.playFromLibrary(currentIndex)
    Keys.onEnterPressed: if (currentIndex >= 0) Player.playFromLibrary(currentIndex)
}
