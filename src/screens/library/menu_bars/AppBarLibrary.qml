import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The app bar: the logo (back to the library's first section), the frequency in
// force (opens the chooser) and the settings button (opens the drawer).
Rectangle {
    id: appBar
    objectName: "appBarLibrary"
    signal frequencyRequested()
    signal settingsRequested()

    implicitHeight: 56
    color: AppTheme.appBar
    Behavior on color { ColorAnimation { duration: AppTheme.colorAnimationMs } }

    ToolButton {
        id: logoButton
        objectName: "logoButton"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 68
        height: 56
        focusPolicy: Qt.StrongFocus
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: "Go to library"
        ToolTip.delay: 600
        Accessible.role: Accessible.Button
        Accessible.name: "Go to library"
        Accessible.onPressAction: logoButton.clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: Item {
            Item {
                anchors.centerIn: parent
                width: 40
                height: 40
                Image {
                    anchors.fill: parent
                    source: AppTheme.logo
                    sourceSize.width: 80
                    sourceSize.height: 80
                    fillMode: Image.PreserveAspectFit
                }
                RoundedCorners {
                    cornerRadius: 8
                    surroundColor: AppTheme.appBar
                }
            }
        }
        onClicked: {
            MenuProvider.resetState()
            Router.go("/")
        }
    }

    TextButton {
        objectName: "frequencyTitle"
        anchors.centerIn: parent
        text: Player.frequencyLabel
        labelColor: AppTheme.appBarTitle
        font.pixelSize: 20
        font.weight: Font.DemiBold
        onClicked: appBar.frequencyRequested()
    }

    IconButton {
        objectName: "settingsButton"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        iconName: "settings"
        iconColor: AppTheme.appBarText
        toolTipText: "Settings"
        onClicked: appBar.settingsRequested()
    }
}
