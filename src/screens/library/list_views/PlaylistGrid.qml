import QtQuick
import QtQuick.Controls
import Halvera

// The playlists as a grid of cards in store order, followed by "End Of List", with
// the new-playlist button floating at the lower right. Tapping a card (or Enter on
// it) opens the playlist.
Item {
    objectName: "playlistGrid"

    PlaylistListModel {
        id: playlists
    }

    GridView {
        id: grid
        objectName: "playlistGridView"
        anchors.fill: parent
        anchors.leftMargin: 10
        readonly property int columns: Math.max(1, Math.ceil((width + 10) / 310))
        readonly property real ratio: (Window.width >= 780) ? 0.77 : 0.72
        readonly property bool narrow: Window.width < 389
        cellWidth: Math.floor(width / columns)
        cellHeight: narrow ? 90 : Math.floor((cellWidth - 10) / ratio) + 10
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

        delegate: Item {
            id: cell
            required property int index
            required property string playlistName
            required property string accessibleLabel
            objectName: "playlistCell"
            width: grid.cellWidth
            height: grid.cellHeight

            Accessible.role: Accessible.Button
            Accessible.name: accessibleLabel
            Accessible.onPressAction: playlists.open(index)

            PlaylistCard {
                anchors.fill: parent
                anchors.rightMargin: 10
                anchors.bottomMargin: 10
                playlistName: cell.playlistName
                keyboardCurrent: cell.GridView.isCurrentItem && grid.activeFocus
            }
            TapHandler {
                onTapped: playlists.open(cell.index)
            }
        }

        footer: Label {
            objectName: "footerText"
            width: grid.width
            height: 60
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "End Of List"
            font.pixelSize: 18
            color: AppTheme.dimText
        }

        Keys.onReturnPressed: if (currentIndex >= 0) playlists.open(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) playlists.open(currentIndex)
    }

    NewPlaylistButton {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
    }
}
