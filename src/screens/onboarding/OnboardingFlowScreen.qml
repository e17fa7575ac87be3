import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvera

// The first start: choose a music folder (scanned into the library, required), then
// fetch artwork (optional), then continue to the library screen. The steps' progress
// lives in the preferences, so a user who quits half-way finds the finished steps.
Rectangle {
    id: screen
    objectName: "onboardingFlowScreen"
    color: "black"
    Material.theme: Material.Dark

    OnboardingFlow {
        id: flow
        window: screen.Window.window
    }

    Component.onCompleted: scanStep.focusAction()

    ColumnLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(560, screen.width - 48)
        height: Math.min(implicitHeight, screen.height - 48)
        spacing: 16

        RowLayout {
            spacing: 16
            Item {
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                Image {
                    anchors.fill: parent
                    source: AppTheme.logo
                    sourceSize.width: 96
                    sourceSize.height: 96
                    fillMode: Image.PreserveAspectFit
                }
                RoundedCorners {
                    cornerRadius: 10
                    surroundColor: screen.color
                }
            }
            Label {
                Layout.fillWidth: true
                text: "Welcome to " + AppInfo.appName
                font.pixelSize: 24
                font.weight: Font.Bold
                color: "white"
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Label {
            text: "Let's get your music library set up."
            font.pixelSize: 14
            color: "#A3A7AE"
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: steps.implicitHeight
            contentHeight: steps.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: steps
                width: parent.width
                spacing: 12

                StepCard {
                    id: scanStep
                    objectName: "libraryScanStep"
                    Layout.fillWidth: true
                    title: "1) Add Music Folder (Required)"
                    statusName: "Library scan"
                    description: "Select a folder containing your music files. We'll scan it and build your library."
                    status: Onboarding.libraryScanStatus
                    look: flow.statusLook(status)
                    actionLabel: "Choose Folder"
                    onAction: flow.pickFolderAndScan()
                }
                StepCard {
                    objectName: "artworkSyncStep"
                    Layout.fillWidth: true
                    title: "2) Sync Artwork (Optional)"
                    statusName: "Artwork sync"
                    description: "Fetch album and artist artwork. You can skip and do this later from Settings."
                    status: Onboarding.artworkSyncStatus
                    look: flow.statusLook(status)
                    actionLabel: "Sync Artwork"
                    actionEnabled: Onboarding.canSyncArtwork
                    secondLabel: "Skip"
                    secondEnabled: Onboarding.canSyncArtwork
                    onAction: flow.syncArtwork()
                    onSecondAction: Onboarding.skipArtwork()
                }
                Label {
                    objectName: "onboardingError"
                    Layout.fillWidth: true
                    visible: Onboarding.lastError !== ""
                    text: "Error: " + Onboarding.lastError
                    color: "#EF5350"
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Button {
            id: continueButton
            objectName: "continueButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            text: "Continue to App"
            enabled: Onboarding.canSyncArtwork
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: flow.continueToApp()
            background: Rectangle {
                radius: 8
                color: continueButton.enabled ? "#01FE7B" : "#4A4A4A"
                border.width: continueButton.visualFocus ? 2 : 0
                border.color: "white"
            }
            contentItem: Label {
                text: continueButton.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 16
                font.weight: Font.Bold
                color: continueButton.enabled ? "black" : "#80FFFFFF"
            }
        }
    }
}
