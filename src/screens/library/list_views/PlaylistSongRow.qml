import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// One song of the open playlist: a music-note icon, the title over the artist (red
// for a song saved on another device), the duration and a drag handle. Selected
// while the player plays this song from this playlist.
SwipeDelegate {
    id: row
    required property int index
    required property string trackName
    required property string subtitle
    required property string durationText
    required property bool selected
    required property bool playable
    readonly property bool isCurrent: ListView.isCurrentItem
    readonly property color textColor: selected ? AppTheme.onFillText : (playable ? AppTheme.text : AppTheme.danger)
    signal playRequested()
    signal removeRequested()
    signal moveRequested(int to)

    objectName: "playlistSongRow"
    width: ListView.view ? ListView.view.width : implicitWidth
    height: 56
    leftPadding: 16
    rightPadding: 4
    focusPolicy: Qt.NoFocus
    z: handle.dragging ? 10 : 0

    Accessible.role: Accessible.ListItem
    Accessible.name: trackName
    Accessible.description: subtitle
    Accessible.selected: selected
    Accessible.onPressAction: row.playRequested()

    function springBack() { swipe.close() }

    background: Rectangle {
        color: row.selected ? AppTheme.accentFill : AppTheme.page
        Rectangle {
            anchors.fill: parent
            color: !row.selected && (row.hovered || handle.dragging) ? AppTheme.rowHover : "transparent"
            border.width: row.isCurrent && row.ListView.view && row.ListView.view.activeFocus ? 2 : 0
            border.color: AppTheme.focusRing
        }
    }

    contentItem: RowLayout {
        spacing: 14
        Icon {
            symbol: "music_note"
            color: row.textColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "songTitle"
                Layout.fillWidth: true
                text: row.trackName
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                color: row.textColor
            }
            Label {
                objectName: "songSubtitle"
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                color: row.selected ? AppTheme.onFillText : (row.playable ? AppTheme.dimText : AppTheme.danger)
            }
        }
        Label {
            objectName: "songDuration"
            text: row.durationText
            font.pixelSize: 13
            color: row.textColor
        }
        Item {
            id: grip
            objectName: "dragHandle"
            Layout.preferredWidth: 40
            Layout.fillHeight: true
            Icon {
                anchors.centerIn: parent
                symbol: "drag_indicator"
                color: row.selected ? AppTheme.onFillText : AppTheme.dimText
            }
            // Dragging the handle moves the row with the pointer; on release the row
            // goes to the place its centre is over. The list cannot take the drag over.
            MouseArea {
                id: handle
                objectName: "dragArea"
                anchors.fill: parent
                preventStealing: true
                cursorShape: Qt.SizeVerCursor
                property bool dragging: false
                property real startY: 0
                property real pressY: 0
                onPressed: mouse => {
                    startY = row.y
                    pressY = mapToItem(row.parent, mouse.x, mouse.y).y
                    dragging = true
                }
                onPositionChanged: mouse => {
                    if (dragging)
                        row.y = startY + mapToItem(row.parent, mouse.x, mouse.y).y - pressY
                }
                onReleased: mouse => {
                    if (!dragging)
                        return
                    dragging = false
                    // Whole rows travelled, counted from the row's place in the list (its
                    // drawn place may still be moving after an earlier reorder).
                    const travelled = Math.round((mapToItem(row.parent, mouse.x, mouse.y).y - pressY) / row.height)
                    row.y = startY
                    const list = row.ListView.view
                    row.moveRequested(Math.max(0, Math.min(list.count - 1, row.index + travelled)))
                }
                onCanceled: {
                    dragging = false
                    row.y = startY
                }
            }
        }
    }

    swipe.right: DismissibleRemoveBackground {
        width: row.width
        height: row.height
        anchors.right: parent.right
    }
    swipe.onCompleted: row.removeRequested()
    onClicked: if (swipe.position === 0) row.playRequested()
}
