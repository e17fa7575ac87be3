import QtQuick
import Halvera

// Behind a row being swiped away towards its leading edge: red, with a delete icon
// at 0.66 of the way from the centre to the trailing edge.
Rectangle {
    color: AppTheme.danger

    Icon {
        symbol: "delete"
        x: parent.width / 2 + parent.width / 2 * 0.66 - width / 2
        anchors.verticalCenter: parent.verticalCenter
        color: "white"
    }
}
