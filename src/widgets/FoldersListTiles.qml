import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The music folders, one row each with a button that removes the folder at once,
// or "No folders found". One Tab stop: the arrow keys move between rows, Delete or
// Enter removes the current one.
ListView {
    id: list
    objectName: "foldersList"
    implicitWidth: 300
    implicitHeight: 200
    clip: true
    model: MusicFolders.folders
    keyNavigationEnabled: true
    activeFocusOnTab: count > 0
    boundsBehavior: Flickable.StopAtBounds
    Accessible.role: Accessible.List
    Accessible.name: "Music folders"
    ScrollBar.vertical: ScrollBar {}

    function removeCurrent() {
        if (currentIndex >= 0 && currentIndex < count)
            MusicFolders.removeFolder(model[currentIndex])
    }
    Keys.onDeletePressed: removeCurrent()
    Keys.onReturnPressed: removeCurrent()
    Keys.onEnterPressed: removeCurrent()

    delegate: ItemDelegate {
        id: row
        required property string modelData
        required property int index
        objectName: "folderRow"
        width: ListView.view.width
        height: 48
        focusPolicy: Qt.NoFocus
        highlighted: ListView.isCurrentItem && list.activeFocus
        Accessible.role: Accessible.ListItem
        Accessible.name: modelData
        onClicked: list.currentIndex = index

        contentItem: RowLayout {
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: row.modelData
                color: AppTheme.text
                elide: Text.ElideMiddle
                font.pixelSize: 14
            }
            IconButton {
                objectName: "removeFolderButton"
                iconName: "cancel"
                iconSize: 20
                iconColor: AppTheme.dimText
                focusPolicy: Qt.NoFocus
                toolTipText: "Remove " + row.modelData
                onClicked: MusicFolders.removeFolder(row.modelData)
            }
        }
    }

    Label {
        objectName: "noFoldersLabel"
        anchors.centerIn: parent
        visible: list.count === 0
        text: "No folders found"
        color: AppTheme.dimText
        font.pixelSize: 14
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
