import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The section tabs, then the genre and sort menus, in one row that scrolls
// sideways when the window is narrow.
Flickable {
    id: header
    objectName: "headerMenu"
    implicitHeight: 48
    contentWidth: row.implicitWidth
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    RowLayout {
        id: row
        height: header.height
        spacing: 2

        Item { Layout.preferredWidth: 8 }
        Repeater {
            model: MenuProvider.sections
            delegate: SectionTab {
                required property string modelData
                section: modelData
            }
        }
        Item { Layout.preferredWidth: 16 }
        GenresMenu {}
        SortSongsMenu {}
    }
}
