import QtQuick
import QtQuick.Layouts
import Halvera

// "Play all" above the album grid.
ColumnLayout {
    objectName: "showAlbumCards"
    spacing: 4
    PlayAllButton {
        Layout.leftMargin: 8
    }
    AlbumGrid {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 10
    }
}
