import QtQuick
import QtQuick.Controls
import Halvera

// The add-to-playlist button of a song: a menu of the user's playlists (read when
// it opens), or "New Playlist" when there are none, which names a new playlist and
// then adds the song to it.
IconButton {
    id: button
    objectName: "addToPlaylistButton"
    property var song
    iconName: "playlist_add"
    toolTipText: "Add to playlist"
    // The menu is made when the button is first pressed: a list of many rows makes
    // none until one is needed.
    onClicked: {
        menuLoader.active = true
        menuLoader.item.show(Playlists.addToPlaylistItems())
    }

    Loader {
        id: menuLoader
        active: false
        sourceComponent: Menu {
            id: menu
            objectName: "addToPlaylistMenu"
            y: button.height

            function show(entries) {
                items.model = entries
                open()
            }

            Instantiator {
                id: items
                model: []
                delegate: MenuItem {
                    required property var modelData
                    objectName: "addToPlaylistItem"
                    // Playlist names read as written: "Chill & Friends" keeps its "&".
                    text: Rules.asWritten(modelData.text)
                    font.pixelSize: modelData.heading ? 12 : 14
                    font.weight: modelData.heading ? Font.DemiBold : Font.Normal
                    implicitHeight: modelData.heading ? 32 : 40
                    Accessible.name: modelData.text
                    onTriggered: button._choose(modelData.value)
                }
                onObjectAdded: (index, object) => menu.insertItem(index, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
            }
        }
    }

    Loader {
        id: newPlaylist
        active: false
        sourceComponent: NewPlaylistDialog {
            onClosed: {
                Playlists.addSongToFirstUserPlaylist(button.song)
                Qt.callLater(() => newPlaylist.active = false)
            }
        }
        onLoaded: item.open()
    }

    function _choose(value) {
        if (value === "")
            return // the heading
        if (value === "new")
            newPlaylist.active = true
        else
            Playlists.addSong(value, song)
    }
}
