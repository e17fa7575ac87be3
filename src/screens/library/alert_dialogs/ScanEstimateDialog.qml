import QtQuick
import QtQuick.Controls
import QtQuick.Controls as Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvera

// Before a scan: how many folders, files and music files the folders hold and how
// long building the library will take: the last scan's figures at once when the
// folders are the same, else a live count with its progress. "Cancel" answers false,
// the confirm button true; neither a click outside nor Escape dismisses it.
ModalDialog {
    id: dialog
    objectName: "scanEstimateDialog"
    required property int request
    required property var folders
    required property string heading
    required property string confirmLabel
    // Set once a button answered; the dialog then only closes.
    property bool answered: false

    width: 360
    closePolicy: Popup.NoAutoClose

    function answer(confirmed) {
        if (answered)
            return
        answered = true
        MusicFolders.answerEstimate(request, confirmed)
        close()
    }

    onOpened: confirmButton.forceActiveFocus()

    ScanEstimateState {
        id: estimate
        folders: dialog.folders
    }

    header: Label {
        text: dialog.heading
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 20
        font.weight: Font.DemiBold
        padding: 16
        bottomPadding: 4
        color: AppTheme.text
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    contentItem: ColumnLayout {
        spacing: 8

        Controls.ProgressBar {
            objectName: "estimateProgress"
            Layout.fillWidth: true
            visible: estimate.loading
            indeterminate: true
        }
        Label {
            objectName: "estimateProgressLine"
            Layout.alignment: Qt.AlignHCenter
            visible: estimate.loading && text !== ""
            text: estimate.progressLine
            color: AppTheme.dimText
            font.pixelSize: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Repeater {
            model: [
                { label: "Folders", name: "estimateFolders" },
                { label: "Files (all)", name: "estimateFiles" },
                { label: "Music files (supported)", name: "estimateMusicFiles" },
            ]
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: modelData.label
                    color: AppTheme.text
                    font.pixelSize: 15
                }
                Label {
                    objectName: modelData.name
                    text: modelData.name === "estimateFolders" ? estimate.folderCountText
                        : modelData.name === "estimateFiles" ? estimate.fileCountText
                        : estimate.musicFileCountText
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: AppTheme.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.label + " " + text
                }
            }
        }

        Label {
            objectName: "estimateLine"
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: estimate.estimateLine
            wrapMode: Text.WordWrap
            color: AppTheme.accentText
            font.pixelSize: 14
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "estimateCancelButton"
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: {
                estimate.cancel()
                dialog.answer(false)
            }
        }
        Button {
            id: confirmButton
            objectName: "estimateConfirmButton"
            text: dialog.confirmLabel
            focusPolicy: Qt.StrongFocus
            font.capitalization: Font.MixedCase
            // Colours of its own rather than the style's highlighted button, whose
            // label colour does not follow a foreground set here.
            Material.background: AppTheme.accentFill
            Material.foreground: AppTheme.onFillText
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            Accessible.role: Accessible.Button
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: {
                if (estimate.confirm())
                    dialog.answer(true)
            }
        }
    }
}
