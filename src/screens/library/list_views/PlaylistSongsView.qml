import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The open playlist: its header over one row per song. Tapping a row (or Enter)
// plays the playlist from it; a song saved on another device is still handed to the
// player, after a word to the user. A row's handle drags it to a new place (or
// Ctrl+Up / Ctrl+Down moves the focused row); swiping a row towards its leading edge
// (or Delete) asks before the song leaves the playlist. Escape goes back.
Item {
    id: view
    objectName: "playlistSongsView"

    SongListModel {
        id: songs
        source: SongListModel.SelectedPlaylistSongs
    }

    function play(row) {
        list.currentIndex = row
        if (Playlists.tryToPlay(row))
            notPlatform.open()
        songs.refreshRow(row)
    }

    function move(from, to) {
        if (from === to || to < 0 || to >= list.count)
            return
        Playlists.moveSong(from, to)
        list.currentIndex = to
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PlaylistHeader {
            Layout.fillWidth: true
        }

        ListView {
            id: list
            objectName: "playlistSongList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: songs
            clip: true
            cacheBuffer: 560
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            focus: true
            activeFocusOnTab: true
            highlightMoveDuration: 0
            Accessible.role: Accessible.List
            Accessible.name: Playlists.selectedPlaylistName

            ScrollBar.vertical: ScrollBar {}

            moveDisplaced: Transition {
                NumberAnimation { properties: "y"; duration: 120 }
            }

            delegate: PlaylistSongRow {
                onPlayRequested: view.play(index)
                onRemoveRequested: confirm.ask(index)
                onMoveRequested: to => view.move(index, to)
            }

            Keys.onReturnPressed: if (currentIndex >= 0) view.play(currentIndex)
            Keys.onEnterPressed: if (currentIndex >= 0) view.play(currentIndex)
            Keys.onDeletePressed: if (currentIndex >= 0) confirm.ask(currentIndex)
            Keys.onEscapePressed: Playlists.hidePlaylist()
            Keys.onUpPressed: event => {
                if (event.modifiers & Qt.ControlModifier)
                    view.move(currentIndex, currentIndex - 1)
                else
                    decrementCurrentIndex()
            }
            Keys.onDownPressed: event => {
                if (event.modifiers & Qt.ControlModifier)
                    view.move(currentIndex, currentIndex + 1)
                else
                    incrementCurrentIndex()
            }
        }
    }

    ConfirmRemoveSongDialog {
        id: confirm
        property int row: -1
        function ask(index) {
            row = index
            open()
        }
        onAnswered: accepted => {
            if (accepted)
                Playlists.removeSong(row)
            else
                springBack()
            row = -1
            list.forceActiveFocus()
        }
        onClosed: springBack()
        function springBack() {
            const item = row >= 0 ? list.itemAtIndex(row) : null
            if (item)
                item.springBack()
            row = -1
        }
    }

    NotPlatformSongDialog {
        id: notPlatform
    }
}
