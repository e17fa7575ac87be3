import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvera

// The search field of the playing bar. Enter opens the search page on what the field
// holds; the field keeps its text after the page closes.
TextField {
    id: box
    objectName: "searchBox"
    placeholderText: "Search"
    selectByMouse: true
    leftPadding: 34
    // The bar gives the field less height than the style's own; the text is centred in
    // what it has instead of sitting where the style's taller field would put it.
    topPadding: 6
    bottomPadding: 6
    verticalAlignment: TextInput.AlignVCenter
    Accessible.role: Accessible.EditableText
    Accessible.name: "Search"

    onAccepted: page.openOn(text)

    Icon {
        symbol: "search"
        size: 20
        color: AppTheme.dimText
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
    }

    Search {
        id: page
    }
}
