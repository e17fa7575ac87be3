import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// A section title of the search results in the accent colour, over a divider.
ColumnLayout {
    property alias text: label.text
    Layout.fillWidth: true
    Layout.topMargin: 8
    spacing: 4
    Label {
        id: label
        Layout.leftMargin: 16
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: AppTheme.accentText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: AppTheme.divider
        opacity: 0.5
    }
}
