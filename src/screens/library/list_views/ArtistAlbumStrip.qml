import QtQuick
import QtQuick.Controls
import Halvera

// The open artist's albums: every album of the library listed under the artist's
// name (letter case aside), as tiles in a horizontal strip 170 points high. Tapping a
// tile (or Enter on it) opens that album in "Albums", where it plays.
Item {
    id: strip
    objectName: "artistAlbumStrip"
    implicitHeight: albums.count > 0 ? 180 : 0
    visible: albums.count > 0

    AlbumListModel {
        id: albums
        source: AlbumListModel.SelectedArtistAlbums
    }

    ListView {
        id: tiles
        objectName: "artistAlbumTiles"
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.bottomMargin: 10
        orientation: ListView.Horizontal
        spacing: 10
        model: albums
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        activeFocusOnTab: true
        highlightMoveDuration: 0
        Accessible.role: Accessible.List
        Accessible.name: "Albums"

        ScrollBar.horizontal: ScrollBar {}

        delegate: Item {
            id: tile
            required property int index
            required property string albumName
            required property url artworkSource
            required property string accessibleLabel
            objectName: "artistAlbumTile"
            width: 160
            height: 170

            Accessible.role: Accessible.Button
            Accessible.name: accessibleLabel
            Accessible.onPressAction: albums.open(index)

            AlbumArtwork {
                anchors.fill: parent
                source: tile.artworkSource
            }
            Rectangle {
                anchors.fill: parent
                color: "transparent"
                radius: 4
                border.width: tile.ListView.isCurrentItem && tiles.activeFocus ? 2 : 0
                border.color: AppTheme.focusRing
            }
            Rectangle {
                x: 10
                width: 140
                height: name.implicitHeight + 6
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 15
                radius: 8
                color: AppTheme.pictureLabel
                Label {
                    id: name
                    anchors.fill: parent
                    anchors.margins: 3
                    anchors.leftMargin: 6
                    text: tile.albumName
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 16
                    color: AppTheme.onFillText
                }
            }
            TapHandler {
                onTapped: albums.open(tile.index)
            }
        }

        Keys.onReturnPressed: if (currentIndex >= 0) albums.open(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) albums.open(currentIndex)
    }
}
