import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// One song in a list: a music-note icon, the title over the artist, and at the end
// the duration with, where offered, "Play next" and the add-to-playlist menu. The
// song being played is drawn white on the accent colour.
ItemDelegate {
    id: row
    required property int index
    required property string trackName
    required property string subtitle
    required property string durationText
    required property bool selected
    required property var song
    // The trailing strip: 120 points with the two song actions, 82 with the duration
    // alone or with the add-to-playlist menu alone (showPlayNext false).
    property bool showActions: true
    property bool showPlayNext: true
    readonly property bool isCurrent: ListView.isCurrentItem
    readonly property color textColor: selected ? AppTheme.onFillText : (enabled ? AppTheme.text : AppTheme.disabled)

    objectName: "songRow"
    width: ListView.view ? ListView.view.width : implicitWidth
    height: 56
    padding: 0
    leftPadding: 16
    rightPadding: 8
    focusPolicy: Qt.NoFocus

    Accessible.role: Accessible.ListItem
    Accessible.name: trackName
    Accessible.description: subtitle
    Accessible.selected: selected
    Accessible.onPressAction: row.clicked()

    background: Rectangle {
        color: row.selected ? AppTheme.accentFill : (row.hovered ? AppTheme.rowHover : "transparent")
        border.width: row.isCurrent && row.ListView.view && row.ListView.view.activeFocus ? 2 : 0
        border.color: AppTheme.focusRing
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
                color: row.selected ? AppTheme.onFillText : AppTheme.dimText
            }
        }
        RowLayout {
            Layout.preferredWidth: row.showActions && row.showPlayNext ? 120 : 82
            Layout.maximumWidth: Layout.preferredWidth
            spacing: 0
            Label {
                objectName: "songDuration"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: row.durationText
                font.pixelSize: 13
                color: row.textColor
            }
            IconButton {
                objectName: "playNextButton"
                visible: row.showActions && row.showPlayNext
                implicitWidth: 34
                implicitHeight: 34
                iconSize: 20
                iconName: "queue_music"
                iconColor: row.textColor
                toolTipText: "Play next"
                focusPolicy: row.isCurrent ? Qt.StrongFocus : Qt.NoFocus
                onClicked: Player.addToPlayNext(row.song)
            }
            AddToPlaylistMenu {
                visible: row.showActions
                implicitWidth: 34
                implicitHeight: 34
                iconSize: 20
                iconColor: row.textColor
                song: row.song
                focusPolicy: row.isCurrent ? Qt.StrongFocus : Qt.NoFocus
            }
        }
    }
}
