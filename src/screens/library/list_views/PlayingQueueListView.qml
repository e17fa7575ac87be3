import QtQuick
import QtQuick.Controls
import Halvera

// The "Playing Queue" section: the list the player plays from. Songs saved on
// another device show but cannot be played from here. While the player plays, the
// list brings the current song to the top with a 2-second animation whenever the
// player or the list changes; while paused it stays where the user left it.
// The list never moves while the person is using it: not while the pointer is over
// it, and not until `quietMs` after their own scroll or keyboard move; a scroll
// asked for meanwhile runs once they have left it alone.
Item {
    id: section
    objectName: "playingQueueListView"

    property int quietMs: 4000
    readonly property bool inUse: pointer.hovered || quiet.running
    property bool scrollPending: false

    function noteUse() {
        quiet.restart()
        scrollToCurrent.stop()
    }

    Timer {
        id: quiet
        interval: section.quietMs
        // Once the timer has stopped running.
        onTriggered: Qt.callLater(section.catchUp)
    }

    function catchUp() {
        if (section.inUse || !section.scrollPending)
            return
        section.scrollPending = false
        list.scrollToPlaying()
    }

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

        HoverHandler {
            id: pointer
            onHoveredChanged: {
                if (hovered) {
                    // A row must not move under the pointer.
                    if (scrollToCurrent.running)
                        section.scrollPending = true
                    scrollToCurrent.stop()
                } else {
                    section.noteUse()
                }
            }
        }

        // The user's own scrolling wins over the animation.
        onMovementStarted: section.noteUse()
        onMovementEnded: section.noteUse()

        Keys.onPressed: (event) => {
            switch (event.key) {
            case Qt.Key_Up: case Qt.Key_Down: case Qt.Key_PageUp: case Qt.Key_PageDown:
            case Qt.Key_Home: case Qt.Key_End:
                section.noteUse()
                break
            }
            event.accepted = false
        }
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
            if (section.inUse) {
                section.scrollPending = true
                return
            }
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
