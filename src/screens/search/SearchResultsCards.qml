import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The results in card form: "Artists" over a strip of artist cards, then "Songs"
// over a strip of song cards; each strip scrolls sideways (drag, wheel, or the arrow
// keys once it has the focus). Tapping a card opens the artist or plays the song,
// and ends the search (`done`).
Flickable {
    id: page
    objectName: "searchResultsCards"
    required property SearchResults results
    signal done()

    readonly property real cardWidth: 200
    readonly property real cardHeight: Math.floor(cardWidth / 0.77)

    contentWidth: width
    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    function forceActiveFocus() {
        (artistStrip.visible ? artistStrip : songStrip).forceActiveFocus()
    }

    ColumnLayout {
        id: column
        width: page.width
        spacing: 8

        SearchSectionTitle {
            visible: page.results.hasArtists
            text: "Artists"
        }
        ListView {
            id: artistStrip
            objectName: "searchArtistStrip"
            visible: page.results.hasArtists
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.preferredHeight: page.cardHeight
            orientation: ListView.Horizontal
            spacing: 10
            model: page.results.artists
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            activeFocusOnTab: true
            highlightMoveDuration: 0
            Accessible.role: Accessible.List
            Accessible.name: "Artists"
            ScrollBar.horizontal: ScrollBar {}
            delegate: Item {
                id: artistCell
                required property int index
                required property string artistName
                required property string songCount
                required property url imageSource
                required property string accessibleLabel
                width: page.cardWidth
                height: page.cardHeight
                Accessible.role: Accessible.Button
                Accessible.name: accessibleLabel
                Accessible.onPressAction: artistCell.choose()
                function choose() {
                    page.results.openArtist(index)
                    page.done()
                }
                ArtistCard {
                    anchors.fill: parent
                    artistName: artistCell.artistName
                    songCount: artistCell.songCount
                    imageSource: artistCell.imageSource
                    keyboardCurrent: artistCell.ListView.isCurrentItem && artistStrip.activeFocus
                }
                TapHandler {
                    onTapped: artistCell.choose()
                }
            }
            Keys.onReturnPressed: if (currentItem) currentItem.choose()
            Keys.onEnterPressed: if (currentItem) currentItem.choose()
        }

        SearchSectionTitle {
            visible: page.results.hasSongs
            text: "Songs"
        }
        ListView {
            id: songStrip
            objectName: "searchSongStrip"
            visible: page.results.hasSongs
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.preferredHeight: page.cardHeight
            orientation: ListView.Horizontal
            spacing: 10
            model: page.results.songs
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            activeFocusOnTab: true
            highlightMoveDuration: 0
            Accessible.role: Accessible.List
            Accessible.name: "Songs"
            ScrollBar.horizontal: ScrollBar {}
            delegate: Item {
                id: songCell
                required property int index
                required property string trackName
                required property string artistNames
                required property string genre
                required property string durationText
                required property url artworkSource
                required property string accessibleLabel
                width: page.cardWidth
                height: page.cardHeight
                Accessible.role: Accessible.Button
                Accessible.name: accessibleLabel
                Accessible.onPressAction: songCell.choose()
                function choose() {
                    page.results.playSong(index)
                    page.done()
                }
                SongCard {
                    anchors.fill: parent
                    trackName: songCell.trackName
                    artistNames: songCell.artistNames
                    genre: songCell.genre
                    durationText: songCell.durationText
                    artworkSource: songCell.artworkSource
                    keyboardCurrent: songCell.ListView.isCurrentItem && songStrip.activeFocus
                }
                TapHandler {
                    onTapped: songCell.choose()
                }
            }
            Keys.onReturnPressed: if (currentItem) currentItem.choose()
            Keys.onEnterPressed: if (currentItem) currentItem.choose()
        }
        Item { Layout.preferredHeight: 8 }
    }
}
