import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The open album's header, 200 points high: its artwork (the larger rendition of a
// catalogue picture), a back button that returns to the albums while the music plays
// on, and the artist and album names on translucent labels at the bottom left.
Item {
    id: header
    objectName: "albumSongsTitle"
    visible: Browse.hasSelectedAlbum
    implicitHeight: visible ? 200 : 0
    clip: true

    AlbumArtwork {
        objectName: "albumHeaderArtwork"
        anchors.fill: parent
        source: Browse.albumHeaderArtwork
    }

    IconButton {
        objectName: "albumBackButton"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 6
        iconName: "arrow_back"
        iconColor: AppTheme.accent
        opacity: 0.7
        toolTipText: "Back"
        onClicked: Browse.stopShowingAlbumSongs()
    }

    HeaderLabel {
        objectName: "albumHeaderArtist"
        visible: Browse.albumArtist !== ""
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 50
        text: Browse.albumArtist
        pixelSize: 16
        maximumWidth: header.width - 24
    }
    HeaderLabel {
        objectName: "albumHeaderName"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        text: Browse.albumName
        pixelSize: 20
        maximumWidth: header.width - 24
    }
}
