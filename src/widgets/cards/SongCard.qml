import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// One song in the grid: the artwork over the title, artist, genre and duration.
Rectangle {
    id: card
    required property string trackName
    required property string artistNames
    required property string genre
    required property string durationText
    required property url artworkSource
    property bool keyboardCurrent: false

    objectName: "songCard"
    radius: 10
    color: AppTheme.card
    border.width: keyboardCurrent ? 2 : 0
    border.color: AppTheme.focusRing

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 0
        spacing: 0

        Item {
            Layout.fillWidth: true
            // Three quarters of the card, less where the text below would not fit.
            Layout.preferredHeight: Math.max(0, Math.min(card.height * 0.75, card.height - info.implicitHeight - 16))
            clip: true
            ArtworkImage {
                objectName: "songCardArtwork"
                anchors.fill: parent
                source: card.artworkSource
                fillMode: Image.PreserveAspectFit
            }
            RoundedCorners {
                cornerRadius: card.radius
                surroundColor: AppTheme.page
                anchors.bottomMargin: -card.radius * 3
            }
        }

        RowLayout {
            id: info
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 8
            spacing: 8

            Rectangle {
                Layout.alignment: Qt.AlignTop
                width: 26
                height: 26
                radius: 13
                color: "#33FFFFFF"
                Icon {
                    anchors.centerIn: parent
                    symbol: "music_note"
                    size: 16
                    color: AppTheme.cardText
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                Label {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: card.trackName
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
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: card.genre
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: AppTheme.onFillDimText
                    }
                    Label {
                        text: card.durationText
                        font.pixelSize: 11
                        color: AppTheme.onFillDimText
                    }
                }
            }
        }
    }
}
