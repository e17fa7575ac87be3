import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// One album in the grid. Its height is divided 1 : 7 : 3 into a band at the top,
// the artwork and the text: the album name (two lines at most) over its artist.
Rectangle {
    id: card
    required property string albumName
    required property string artistNames
    required property url artworkSource
    property bool keyboardCurrent: false

    objectName: "albumCard"
    radius: 10
    color: AppTheme.card
    border.width: keyboardCurrent ? 2 : 0
    border.color: AppTheme.focusRing

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: card.height / 11
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: card.height * 7 / 11
            clip: true
            AlbumArtwork {
                objectName: "albumCardArtwork"
                anchors.fill: parent
                source: card.artworkSource
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 6
            spacing: 4
            Label {
                objectName: "albumCardTitle"
                Layout.fillWidth: true
                text: card.albumName
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 14
                font.weight: Font.DemiBold
                lineHeight: 0.9
                color: AppTheme.cardText
            }
            Label {
                Layout.fillWidth: true
                text: card.artistNames
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: AppTheme.onFillDimText
            }
            Item { Layout.fillHeight: true }
        }
    }

    RoundedCorners {
        cornerRadius: card.radius
        surroundColor: AppTheme.page
    }
}
