import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// One album, artist or playlist in a list: an outline icon, the title and, when
// there is one, a subtitle under it.
ItemDelegate {
    id: row
    required property int index
    property string title
    property string subtitle
    property string iconSymbol: "music_note"
    readonly property bool isCurrent: ListView.isCurrentItem

    width: ListView.view ? ListView.view.width : implicitWidth
    height: 56
    padding: 0
    leftPadding: 16
    rightPadding: 8
    focusPolicy: Qt.NoFocus

    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: row.clicked()

    background: Rectangle {
        color: row.hovered ? AppTheme.rowHover : "transparent"
        border.width: row.isCurrent && row.ListView.view && row.ListView.view.activeFocus ? 2 : 0
        border.color: AppTheme.focusRing
    }

    contentItem: RowLayout {
        spacing: 14
        Icon {
            symbol: row.iconSymbol
            color: AppTheme.text
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: row.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                color: AppTheme.text
            }
            Label {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                color: AppTheme.dimText
            }
        }
    }
}
