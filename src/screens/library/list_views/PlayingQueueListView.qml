import QtQuick
import QtQuick.Controls
import Halvera

// The "Playing Queue" section: the list the player plays from. Songs saved on
// another device show but cannot be played from here. While the player plays, the
// list brings the current song to the top with a 2-second animation whenever the
// player or the list changes; while paused it stays where the user left it.
Item {
    id: section
    objectName: "playingQueueListView"

    SongListModel {
        id: queue
        source: SongListModel.PlayingQueue
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: !Library.isLoaded
        running: visible
        Accessible.name: "Loading"
    }

    ListView {
        id: list
        objectName: "queueList"
        anchors.fill: parent
        visible: Library.isLoaded
        model: queue
        clip: true
        reuseItems: true
        cacheBuffer: 560
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        focus: true
        activeFocusOnTab: true
        highlightMoveDuration: 0
        Accessible.role: Accessible.List
        Accessible.name: "Playing Queue"

        ScrollBar.vertical: ScrollBar {}

        delegate: SongRow {
            required property bool playable
            showActions: false
            enabled: playable
            onClicked: {
                list.currentIndex = index
                Player.playQueueRow(index)
            }
        }

        // The user's own scrolling wins over the animation.
        onMovementStarted: scrollToCurrent.stop()

        Keys.onReturnPressed: if (currentItem && currentItem.enabled) Player.playQueueRow(currentIndex)
        Keys.onEnterPressed: if (currentItem && currentItem.enabled) Player.playQueueRow(currentIndex)

        NumberAnimation {
            id: scrollToCurrent
            target: list
            property: "contentY"
            duration: 2000
            easing.type: Easing.InOutBack
        }

        function scrollToPlaying() {
            if (!Player.isPlaying || !visible)
                return
            const index = Player.currentSongIndex
            if (index < 0 || index >= count)
                return
            const from = contentY
            positionViewAtIndex(index, ListView.Beginning)
            const to = contentY
            contentY = from
            scrollToCurrent.stop()
            scrollToCurrent.from = from
            scrollToCurrent.to = to
            scrollToCurrent.start()
        }

        Component.onCompleted: Qt.callLater(scrollToPlaying)
    }

    // The section rebuilds when the player or the list changes.
    Connections {
        target: Player
        function onCurrentSongIndexChanged() { Qt.callLater(list.scrollToPlaying) }
        function onIsPlayingChanged() {
            if (!Player.isPlaying)
                scrollToCurrent.stop()
            Qt.callLater(list.scrollToPlaying)
        }
        function onCurrentSongChanged() { Qt.callLater(list.scrollToPlaying) }
    }
    Connections {
        target: queue
        function onCountChanged() { Qt.callLater(list.scrollToPlaying) }
        function onModelReset() { Qt.callLater(list.scrollToPlaying) }
    }
    Connections {
        target: Library
        function onIsLoadedChanged() { Qt.callLater(list.scrollToPlaying) }
    }
}
