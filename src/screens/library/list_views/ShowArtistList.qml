import QtQuick
import QtQuick.Layouts
import Halvera

// "Play all" above the artist list.
ColumnLayout {
    objectName: "showArtistList"
    spacing: 4
    PlayAllButton {
        Layout.leftMargin: 8
    }
    ArtistList {
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
