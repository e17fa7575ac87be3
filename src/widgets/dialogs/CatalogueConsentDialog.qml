import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// Asks once whether album artwork and artist pictures may be looked up online,
// naming the services asked and what is sent. "Allow" and "Don't allow" are
// remembered; Escape closes it without an answer (nothing is looked up, and the
// question comes again at the next start).
ModalDialog {
    id: dialog
    objectName: "catalogueConsentDialog"
    // The title names the dialog for a screen reader as the setting that keeps the
    // answer; the question below is what shows.
    title: "Online artwork"
    header: null
    width: Math.min(480, Math.max(240, (parent ? parent.width : 480) - 64))
    closePolicy: Popup.CloseOnEscape
    padding: 24
    z: 900

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            objectName: "catalogueQuestion"
            Layout.fillWidth: true
            text: "Look up album artwork and artist pictures online?"
            wrapMode: Text.WordWrap
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: AppTheme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Label {
            objectName: "catalogueExplanation"
            Layout.fillWidth: true
            text: AppInfo.appName + " asks MusicBrainz and the Cover Art Archive for album covers, and Wikidata"
                  + " and Wikimedia Commons for artist pictures. Only album and artist names are sent."
                  + " You can change this later in Settings (Online artwork)."
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            color: AppTheme.dimText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    footer: DialogButtonBox {
        padding: 16
        TextButton {
            objectName: "denyButton"
            text: "Don't allow"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        TextButton {
            objectName: "allowButton"
            text: "Allow"
            focus: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    // The answer is taken once; closing by Escape after it is nothing.
    property bool answered: false
    onOpened: answered = false
    onAccepted: { answered = true; CatalogueConsent.answer(true) }
    onRejected: { answered = true; CatalogueConsent.answer(false) }
    onClosed: if (!answered) CatalogueConsent.dismiss()
}
