import QtQuick

// Rounds the corners of what lies under it by painting the corners in the colour
// around it: a frame whose band covers the parts outside the rounded outline.
Rectangle {
    property real cornerRadius: 6
    property color surroundColor: "black"
    readonly property real band: Math.ceil(cornerRadius * 0.45) + 1
    anchors.fill: parent
    anchors.margins: -band
    radius: cornerRadius + band
    color: "transparent"
    border.width: band
    border.color: surroundColor
}
