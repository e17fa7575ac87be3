import QtQuick
import QtQuick.Controls
import Halvera

// "Sort By": title or duration, ascending or descending. The order is not
// remembered, so no item is marked.
TextButton {
    id: button
    objectName: "sortMenuButton"
    text: "Sort By"
    font.pixelSize: 15
    icon.source: AppTheme.icon("arrow_drop_down")
    icon.color: labelColor
    LayoutMirroring.enabled: true
    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "sortMenu"
        y: button.height
        Repeater {
            model: Library.sortItems
            delegate: MenuItem {
                required property var modelData
                objectName: "sortItem"
                text: modelData.text
                Accessible.name: text
                onTriggered: Library.sortSongs(modelData.value)
            }
        }
    }
}
