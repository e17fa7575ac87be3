import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The results in list form: "Artists" and a row per artist (name, song count), then
// "Songs" and a row per song (title, artist, duration, "Play next", add to
// playlist). Tapping an artist opens it; tapping a song plays it; both end the
// search (`done`). "Play next" leaves the page open.
ListView {
    id: list
    objectName: "searchResultsList"
    required property SearchResults results
    signal done()

    model: results
    clip: true
    reuseItems: true
    cacheBuffer: 560
    boundsBehavior: Flickable.StopAtBounds
    keyNavigationEnabled: true
    focus: true
    activeFocusOnTab: true
    highlightMoveDuration: 0
    Accessible.role: Accessible.List
    Accessible.name: "Search results"

    ScrollBar.vertical: ScrollBar {}

    function choose(kind, piece) {
        if (kind === SearchResults.ArtistRow) {
            results.openArtist(piece)
            done()
        } else if (kind === SearchResults.SongRow) {
            results.playSong(piece)
            done()
        }
    }

    delegate: Item {
        id: entry
        objectName: "searchEntry"
        required property int index
        required property int kind
        required property string rowText
        required property string subtitle
        required property string durationText
        required property int pieceIndex
        required property var song
        readonly property bool isTitle: kind === SearchResults.ArtistsTitle || kind === SearchResults.SongsTitle
        width: list.width
        height: isTitle ? 44 : 56

        Loader {
            anchors.fill: parent
            sourceComponent: entry.isTitle ? title : (entry.kind === SearchResults.ArtistRow ? artist : songRow)
        }

        Component {
            id: title
            Item {
                objectName: "searchTitle"
                Accessible.role: Accessible.Heading
                Accessible.name: entry.rowText
                Label {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.bottom: divider.top
                    anchors.bottomMargin: 4
                    text: entry.rowText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppTheme.accentText
                }
                Rectangle {
                    id: divider
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: AppTheme.divider
                    opacity: 0.5
                }
            }
        }
        Component {
            id: artist
            BrowseRow {
                objectName: "searchArtistRow"
                index: entry.index
                title: entry.rowText
                subtitle: entry.subtitle
                background: Rectangle {
                    color: parent.hovered ? AppTheme.rowHover : "transparent"
                    border.width: entry.ListView.isCurrentItem && list.activeFocus ? 2 : 0
                    border.color: AppTheme.focusRing
                }
                onClicked: list.choose(entry.kind, entry.pieceIndex)
            }
        }
        Component {
            id: songRow
            SongRow {
                objectName: "searchSongRow"
                index: entry.index
                trackName: entry.rowText
                subtitle: entry.subtitle
                durationText: entry.durationText
                selected: false
                song: entry.song
                background: Rectangle {
                    color: parent.hovered ? AppTheme.rowHover : "transparent"
                    border.width: entry.ListView.isCurrentItem && list.activeFocus ? 2 : 0
                    border.color: AppTheme.focusRing
                }
                onClicked: list.choose(entry.kind, entry.pieceIndex)
            }
        }
    }

    Keys.onReturnPressed: if (currentItem) choose(currentItem.kind, currentItem.pieceIndex)
    Keys.onEnterPressed: if (currentItem) choose(currentItem.kind, currentItem.pieceIndex)
}
