import QtQuick
import QtQuick.Layouts
import Halvera

// "Play all" above the album list.
ColumnLayout {
    objectName: "showAlbumList"
    spacing: 4
    PlayAllButton {
        Layout.leftMargin: 8
    }
    AlbumList {
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
