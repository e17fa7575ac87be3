import QtQuick
import QtQuick.Controls
import Halvera

// White text on a rounded translucent blue label, laid over a picture.
Rectangle {
    id: label
    property alias text: content.text
    property int pixelSize: 16
    property real maximumWidth: 400

    width: Math.min(content.implicitWidth + 16, maximumWidth)
    height: content.implicitHeight + 4
    radius: 8
    color: AppTheme.pictureLabel

    Label {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: label.pixelSize
        font.weight: Font.DemiBold
        color: AppTheme.onFillText
    }
}
