import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The library dialog: the music folders, the scan's status and the buttons that add
// a folder and rescan. While the library is not loaded (a load or a scan under way)
// a dark layer with a spinner and the scan's count covers the content, and the
// buttons under it cannot be reached. "Close", Escape or a click outside close it;
// scans started from it go on.
ModalDialog {
    id: dialog
    objectName: "editLibraryDialog"
    width: Math.min(460, (parent ? parent.width : 460) - 32)
    padding: 20
    topPadding: 8

    onOpened: addButton.forceActiveFocus()

    header: Label {
        text: "Music Library"
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 22
        font.weight: Font.DemiBold
        topPadding: 20
        bottomPadding: 4
        color: AppTheme.text
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: Math.max(390, content.implicitHeight)

        ColumnLayout {
            id: content
            anchors.fill: parent
            spacing: 12
            // Nothing under the progress layer can be reached.
            enabled: Library.isLoaded

            Label {
                Layout.fillWidth: true
                text: "Select your Music folder to grant access. You can add multiple folders."
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: AppTheme.text
                font.pixelSize: 14
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Icon {
                    symbol: "folder"
                    color: AppTheme.accent
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        text: "Local folders"
                        font.pixelSize: 16
                        color: AppTheme.text
                    }
                    Label {
                        objectName: "libraryStatusLine"
                        Layout.fillWidth: true
                        text: MusicFolders.statusLine
                        font.pixelSize: 13
                        color: AppTheme.dimText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Label {
                objectName: "libraryProblems"
                Layout.fillWidth: true
                visible: text !== ""
                text: MusicFolders.problemMessage
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: AppTheme.danger
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Label {
                objectName: "skippedNames"
                Layout.fillWidth: true
                visible: text !== ""
                text: MusicFolders.skippedNamesMessage
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: AppTheme.dimText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            FoldersListTiles {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 300
                Layout.preferredHeight: 200
            }

            // Centred, wrapping when the dialog is narrow.
            Flow {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(content.width, addButton.implicitWidth + rescanButton.implicitWidth
                                                + closeButton.implicitWidth + 2 * spacing)
                spacing: 12
                TextButton {
                    id: addButton
                    objectName: "addFolderButton"
                    text: "Add folder"
                    onClicked: MusicFolders.addFolder()
                }
                TextButton {
                    id: rescanButton
                    objectName: "rescanChangedButton"
                    text: "Rescan changed"
                    enabled: MusicFolders.hasFolders
                    onClicked: MusicFolders.rescanChanged()
                }
                TextButton {
                    id: closeButton
                    objectName: "libraryCloseButton"
                    text: "Close"
                    onClicked: dialog.close()
                }
            }
            Item {
                Layout.fillHeight: true
            }
        }

        Rectangle {
            objectName: "libraryProgressLayer"
            anchors.fill: parent
            anchors.margins: -8
            visible: !Library.isLoaded
            color: "#B3000000"
            radius: 4
            // Presses do not reach what lies under the layer.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
            }
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: parent.visible
                }
                Label {
                    objectName: "libraryProgressLine"
                    Layout.alignment: Qt.AlignHCenter
                    text: MusicFolders.overlayLine
                    color: "#DDDDDD"
                    font.pixelSize: 14
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
