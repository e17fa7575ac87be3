import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The first start until the guided onboarding is built: the logo and a way into
// the library screen, which then asks for a music folder.
Item {
    objectName: "onboardingFlowScreen"

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: AppTheme.logo
            sourceSize.width: 160
            sourceSize.height: 160
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Welcome to 396 Halvera"
            font.pixelSize: 28
            font.weight: Font.DemiBold
            color: AppTheme.text
        }
        TextButton {
            objectName: "continueButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Continue to App"
            labelColor: AppTheme.green
            font.pixelSize: 18
            onClicked: Router.finishOnboarding()
        }
    }
}
