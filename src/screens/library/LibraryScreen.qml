import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The main screen: the app bar, the section tabs with the genre and sort menus, the
// selected section (or the button that adds music to an empty library), the playing
// bar and the settings drawer. After each change of what it shows it checks, once
// the frame is drawn, whether to ask for a music folder or for a rating.
Page {
    id: screen
    objectName: "libraryScreen"
    background: null

    // Top to bottom, which is also the order Tab moves through: the app bar, the tabs
    // and menus, the section, the playing bar.
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppBarLibrary {
            Layout.fillWidth: true
            onFrequencyRequested: frequencies.open()
            onSettingsRequested: drawer.open()
        }
        HeaderMenu {
            Layout.fillWidth: true
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: AppTheme.divider
            opacity: 0.5
        }
        Loader {
            id: body
            objectName: "sectionBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: !Library.hasSongs ? addMusic : sectionView(MenuProvider.selectedItem)

            function sectionView(name) {
                switch (name) {
                case "Playing Queue": return playingQueue
                case "Artists": return artistsSection
                case "Albums": return albumsSection
                case "Songs": return songsSection
                case "Playlists": return playlistsSection
                default: return emptySection
                }
            }
        }
        Item {
            Layout.preferredHeight: 12
        }
        PlayingBar {
            Layout.fillWidth: true
            onFrequencyRequested: frequencies.open()
        }
    }

    Component {
        id: playingQueue
        PlayingQueueListView {}
    }
    Component {
        id: artistsSection
        ArtistListView {}
    }
    Component {
        id: albumsSection
        AlbumListView {}
    }
    Component {
        id: songsSection
        SongListView {}
    }
    Component {
        id: playlistsSection
        PlaylistListView {}
    }
    Component {
        id: emptySection
        Item { objectName: "emptySection" }
    }
    Component {
        id: addMusic
        Item {
            AddMusicButton {
                anchors.centerIn: parent
                onClicked: libraryDialogs.openLibraryDialog()
            }
        }
    }

    SettingsDrawer {
        id: drawer
        onLibraryRequested: libraryDialogs.openLibraryDialog()
    }

    LibraryDialogs {
        id: libraryDialogs
    }

    FrequenciesDialog {
        id: frequencies
    }

    LibraryScreenState {
        id: checks
        window: screen.Window.window
        onLibraryDialogRequested: libraryDialogs.openLibraryDialog()
        onRatePromptRequested: rateDialog.open()
    }

    RateDialog {
        id: rateDialog
        state: checks
    }
}
