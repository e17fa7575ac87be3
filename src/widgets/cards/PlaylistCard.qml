import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// One playlist in the grid: the logo filling the card's width over a music-library
// icon and the name (two lines at most). In a window narrower than 389 points the
// card is a denser row: a small logo beside the icon and name.
Rectangle {
    id: card
    required property string playlistName
    property bool keyboardCurrent: false
    readonly property bool narrow: Window.width < 389

    objectName: "playlistCard"
    radius: 10
    color: AppTheme.card
    border.width: keyboardCurrent ? 2 : 0
    border.color: AppTheme.focusRing
    clip: true

    GridLayout {
        anchors.fill: parent
        columns: card.narrow ? 2 : 1
        rowSpacing: 0
        columnSpacing: 10

        Image {
            Layout.fillWidth: !card.narrow
            Layout.fillHeight: card.narrow
            Layout.preferredWidth: card.narrow ? height : card.width
            Layout.preferredHeight: card.narrow ? card.height : card.width
            source: AppTheme.logo
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
            sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 8
            spacing: 8
            Icon {
                Layout.alignment: card.narrow ? Qt.AlignVCenter : Qt.AlignTop
                symbol: "library_music"
                size: 20
                color: AppTheme.cardText
            }
            Label {
                objectName: "playlistCardName"
                Layout.fillWidth: true
                Layout.alignment: card.narrow ? Qt.AlignVCenter : Qt.AlignTop
                text: card.playlistName
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppTheme.cardText
            }
        }
    }

    RoundedCorners {
        cornerRadius: card.radius
        surroundColor: AppTheme.page
    }
}
