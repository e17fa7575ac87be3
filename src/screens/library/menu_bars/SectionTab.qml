import QtQuick
import QtQuick.Controls
import Halvera

// One section tab: green while its section is selected.
TextButton {
    id: tab
    required property string section
    readonly property bool selected: MenuProvider.selectedItem === section
    objectName: "sectionTab"
    text: section
    labelColor: selected ? AppTheme.green : AppTheme.text
    font.pixelSize: 15
    font.weight: selected ? Font.DemiBold : Font.Normal
    checkable: false
    // Read as a button that is "checked" while its section shows.
    Accessible.checkable: true
    Accessible.checked: selected
    onClicked: MenuProvider.setSelectedItem(section)
}
