import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvera

// The search field of the playing bar.
TextField {
    objectName: "searchBox"
    placeholderText: "Search"
    selectByMouse: true
    leftPadding: 34
    Accessible.role: Accessible.EditableText
    Accessible.name: "Search"

    Icon {
        symbol: "search"
        size: 20
        color: AppTheme.dimText
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
    }
}
