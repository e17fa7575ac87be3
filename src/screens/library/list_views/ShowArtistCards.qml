import QtQuick
import QtQuick.Layouts
import Halvera

// "Play all" above the artist grid.
ColumnLayout {
    objectName: "showArtistCards"
    spacing: 4
    PlayAllButton {
        Layout.leftMargin: 8
    }
    ArtistGrid {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 10
    }
}
