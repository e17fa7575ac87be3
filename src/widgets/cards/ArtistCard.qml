import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// One artist in the grid: the artist's picture (the logo while it loads, when it
// fails and when there is none) over the name and, when known, the song count, in
// the proportion 7 : 3.
Rectangle {
    id: card
    required property string artistName
    required property string songCount
    required property url imageSource
    property bool keyboardCurrent: false

    objectName: "artistCard"
    radius: 10
    color: AppTheme.card
    border.width: keyboardCurrent ? 2 : 0
    border.color: AppTheme.focusRing

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: card.height * 0.7
            clip: true
            ArtworkImage {
                objectName: "artistCardImage"
                anchors.fill: parent
                source: card.imageSource
                fillMode: Image.PreserveAspectCrop
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 10
            spacing: 2
            Label {
                objectName: "artistCardName"
                Layout.fillWidth: true
                text: card.artistName
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.DemiBold
                lineHeight: 0.9
                color: AppTheme.cardText
            }
            Label {
                objectName: "artistCardCount"
                Layout.fillWidth: true
                visible: card.songCount !== ""
                text: card.songCount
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
