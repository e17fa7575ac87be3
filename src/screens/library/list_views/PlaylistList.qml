import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The playlists as a list in store order, with the new-playlist button floating at
// the lower right. Tapping a row (or Enter) opens its playlist. Swiping a row
// towards its leading edge (or Delete on it) asks "Delete playlist?": "Accept"
// removes the playlist, "Cancel" brings the row back.
Item {
    objectName: "playlistList"

    PlaylistListModel {
        id: playlists
    }

    ListView {
        id: list
        objectName: "playlistRows"
        anchors.fill: parent
        model: playlists
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        focus: true
        activeFocusOnTab: true
        highlightMoveDuration: 0
        Accessible.role: Accessible.List
        Accessible.name: "Playlists"

        ScrollBar.vertical: ScrollBar {}

        delegate: SwipeDelegate {
            id: row
            required property int index
            required property string playlistName
            readonly property bool isCurrent: ListView.isCurrentItem
            objectName: "playlistRow"
            width: list.width
            height: 56
            leftPadding: 16
            focusPolicy: Qt.NoFocus
            // A delegate takes "&" in its text as a shortcut marker: the name as written.
            text: Rules.asWritten(playlistName)

            Accessible.role: Accessible.ListItem
            Accessible.name: playlistName
            Accessible.onPressAction: playlists.open(index)

            background: Rectangle {
                color: AppTheme.page
                Rectangle {
                    anchors.fill: parent
                    color: row.hovered ? AppTheme.rowHover : "transparent"
                    border.width: row.isCurrent && list.activeFocus ? 2 : 0
                    border.color: AppTheme.focusRing
                }
            }
            contentItem: RowLayout {
                spacing: 14
                Icon {
                    symbol: "library_music"
                    color: AppTheme.text
                }
                Label {
                    objectName: "rowTitle"
                    Layout.fillWidth: true
                    text: row.playlistName
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    color: AppTheme.text
                }
            }
            swipe.right: DismissibleRemoveBackground {
                width: row.width
                height: row.height
                anchors.right: parent.right
            }
            swipe.onCompleted: confirm.ask(index)
            onClicked: {
                if (swipe.position !== 0)
                    return
                list.currentIndex = index
                playlists.open(index)
            }

            function springBack() { swipe.close() }
        }

        Keys.onReturnPressed: if (currentIndex >= 0) playlists.open(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) playlists.open(currentIndex)
        Keys.onDeletePressed: if (currentIndex >= 0) confirm.ask(currentIndex)
    }

    ConfirmRemovePlaylistDialog {
        id: confirm
        property int row: -1
        function ask(index) {
            row = index
            open()
        }
        onAnswered: accepted => {
            if (accepted) {
                playlists.remove(row)
            } else {
                const item = list.itemAtIndex(row)
                if (item)
                    item.springBack()
            }
            row = -1
            list.forceActiveFocus()
        }
        onClosed: {
            // Dismissed by a click outside: a refusal.
            const item = row >= 0 ? list.itemAtIndex(row) : null
            if (item)
                item.springBack()
            row = -1
        }
    }

    NewPlaylistButton {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
    }
}
