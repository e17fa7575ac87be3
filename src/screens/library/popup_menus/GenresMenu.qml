import QtQuick
import QtQuick.Controls
import Halvera

// "Genre": "All" and every genre of the library; green while a filter is active.
TextButton {
    id: button
    objectName: "genresMenuButton"
    text: "Genre"
    labelColor: Library.genreFilterActive ? AppTheme.green : AppTheme.accentText
    font.pixelSize: 15
    icon.source: AppTheme.icon("arrow_drop_down")
    icon.color: labelColor
    LayoutMirroring.enabled: true
    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "genresMenu"
        y: button.height
        // Long genre lists scroll inside the menu.
        height: Math.min(implicitHeight, (button.Window.height || 600) - 120)
        Instantiator {
            model: menu.visible ? Library.genreItems : []
            delegate: MenuItem {
                required property string modelData
                objectName: "genreItem"
                // Genres come from the tags and read as written ("R&B").
                text: Rules.asWritten(modelData)
                Accessible.name: modelData
                onTriggered: Library.filterByGenre(modelData)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
