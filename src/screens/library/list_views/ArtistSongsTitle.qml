import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The open artist's header: a back button that returns to the artists, and the name.
RowLayout {
    objectName: "artistSongsTitle"
    visible: Browse.hasSelectedArtist
    spacing: 4

    IconButton {
        objectName: "artistBackButton"
        Layout.leftMargin: 6
        iconName: "arrow_back"
        iconColor: AppTheme.accent
        toolTipText: "Back"
        onClicked: Browse.stopShowingArtistSongs()
    }
    Label {
        objectName: "artistTitleName"
        Layout.fillWidth: true
        text: Browse.artistName
        elide: Text.ElideRight
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: AppTheme.text
    }
}
