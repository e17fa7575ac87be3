import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The settings drawer, sliding in from the trailing edge of the library screen: the
// theme and list/grid switches, the library dialog, the metadata refresh with the
// online artwork choice, the sleep timer, the version and the product site's pages.
Drawer {
    id: drawer
    objectName: "settingsDrawer"
    signal libraryRequested()

    edge: Qt.RightEdge
    width: Math.min(360, (parent ? parent.width : 360) * 0.8)
    height: parent ? parent.height : 0
    focus: true

    onOpened: darkMode.forceActiveFocus()

    // The window behind darkens, as behind the dialogs (the style's dark theme
    // would lighten it with grey).
    Overlay.modal: Rectangle {
        color: AppTheme.modalDim
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    background: Rectangle {
        color: AppTheme.page
        Rectangle {
            width: 1
            height: parent.height
            color: AppTheme.divider
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 56
            Layout.preferredHeight: 1
            color: AppTheme.divider
            opacity: 0.5
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: entries.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: entries
                width: parent.width
                spacing: 0

                DrawerSwitch {
                    id: darkMode
                    objectName: "darkModeSwitch"
                    Layout.fillWidth: true
                    text: "Dark Mode"
                    iconName: "dark_mode"
                    on: Theme.isDark
                    onToggledTo: (value) => Theme.setDarkMode(value)
                }
                DrawerEntry {
                    objectName: "libraryEntry"
                    Layout.fillWidth: true
                    text: "Library"
                    iconName: "library_music"
                    onClicked: {
                        drawer.close()
                        drawer.libraryRequested()
                    }
                }
                DrawerEntry {
                    objectName: "refreshMetadataEntry"
                    Layout.fillWidth: true
                    text: "Refresh metadata"
                    subtitle: "Update album and artist info"
                    iconName: "sync"
                    trailing: noTrailing
                    onClicked: {
                        drawer.close()
                        MusicFolders.refreshMetadata()
                    }
                }
                DrawerSwitch {
                    objectName: "onlineArtworkSwitch"
                    Layout.fillWidth: true
                    text: "Online artwork"
                    iconName: "image"
                    on: CatalogueConsent.allowed
                    onToggledTo: (value) => CatalogueConsent.allowed = value
                }
                DrawerSwitch {
                    objectName: "tuneFromRecordingSwitch"
                    Layout.fillWidth: true
                    text: "Tune from each recording's own pitch"
                    iconName: "tune"
                    on: Player.tuneFromRecording
                    onToggledTo: (value) => Player.setTuneFromRecording(value)
                    Accessible.description: tuneFromRecordingLine.text
                }
                Label {
                    id: tuneFromRecordingLine
                    objectName: "tuneFromRecordingLine"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 6
                    text: "Measures each song's own concert pitch and retunes from it, not from 440 Hz"
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: AppTheme.dimText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                VolumeLevellingSetting { Layout.fillWidth: true }
                DrawerSwitch {
                    objectName: "listViewSwitch"
                    Layout.fillWidth: true
                    text: "List View"
                    iconName: "list"
                    on: Theme.isListView
                    onToggledTo: (value) => Theme.setListView(value)
                }
                DrawerEntry {
                    objectName: "timerEntry"
                    Layout.fillWidth: true
                    text: "Timer"
                    iconName: "alarm"
                    trailing: SleepTimer.isActive ? timeLeft : null
                    onClicked: {
                        SleepTimer.prepareDialog()
                        timerDialog.open()
                    }
                }
            }
        }

        Label {
            objectName: "versionLine"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: AppInfo.versionLine
            font.pixelSize: 11
            color: AppTheme.dimText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            spacing: 0
            Repeater {
                model: [
                    { text: "Support", path: "/support" },
                    { text: "Terms", path: "/terms" },
                    { text: "Privacy", path: "/privacy-policy" },
                ]
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    spacing: 0
                    Label {
                        visible: index > 0
                        text: "|"
                        color: AppTheme.dimText
                    }
                    TextButton {
                        objectName: "siteLink"
                        text: modelData.text
                        font.pixelSize: 13
                        onClicked: AppInfo.openSitePage(modelData.path)
                    }
                }
            }
        }
    }

    Component {
        id: noTrailing
        Item {}
    }
    Component {
        id: timeLeft
        TimeLeft {}
    }

    TimerDialog {
        id: timerDialog
    }
}
