import QtQuick
import QtQuick.Controls
import Halvera

// Ends a long list: "No music has been found" for an empty list, "End Of List" once
// the list is scrolled to its end, otherwise an 8-point gap.
Item {
    id: footer
    property bool listEmpty: false
    property bool atEnd: false
    readonly property string text: Rules.footerText(listEmpty, atEnd)

    objectName: "endOfListFooter"
    width: parent ? parent.width : 0
    implicitHeight: text === "" ? 8 : label.implicitHeight + 24

    Label {
        id: label
        objectName: "footerText"
        anchors.centerIn: parent
        visible: footer.text !== ""
        text: footer.text
        font.pixelSize: 18
        color: AppTheme.dimText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
