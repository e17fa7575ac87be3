import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Stands in for a screen that this build does not have yet, and says so plainly.
Item {
    id: screen
    property string routePath
    property string screenName

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/assets/images/logo_396.png"
            sourceSize.width: 160
            sourceSize.height: 160
        }
        Label {
            objectName: "placeholderTitle"
            Layout.alignment: Qt.AlignHCenter
            text: screen.screenName
            font.pixelSize: 32
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "placeholderNotice"
            Layout.alignment: Qt.AlignHCenter
            text: "Placeholder screen (" + screen.routePath + "): not built yet in this version."
            font.pixelSize: 16
            opacity: 0.8
        }
    }
}
