import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The "Songs" section: a progress indicator while the library loads or scans;
// otherwise the songs passing the genre filter as a list, or as a grid under a
// "Play all" button.
Item {
    id: section
    objectName: "songListView"

    SongListModel {
        id: songModel
        source: SongListModel.FilteredSongs
    }

    BusyIndicator {
        objectName: "songsProgress"
        anchors.centerIn: parent
        visible: !Library.isLoaded
        running: visible
        Accessible.name: "Loading"
    }

    Loader {
        anchors.fill: parent
        active: Library.isLoaded
        sourceComponent: Theme.isListView ? listForm : gridForm
    }

    Component {
        id: listForm
        SongListViewList {
            songs: songModel
        }
    }

    Component {
        id: gridForm
        ColumnLayout {
            spacing: 4
            TextButton {
                objectName: "playAllButton"
                Layout.leftMargin: 8
                text: "Play all"
                icon.source: AppTheme.icon("play_arrow-fill")
                icon.color: labelColor
                enabled: songModel.count > 0
                onClicked: Player.playAllSongs()
            }
            SongListViewGrid {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 10
                songs: songModel
            }
        }
    }
}
