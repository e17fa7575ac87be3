import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import Halvera

// The application frame: the route in force, the theme, the folder chooser, the online
// catalogue's question and the stacked message dialogs.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1180
    height: 760
    minimumWidth: 720
    minimumHeight: 480
    visible: true

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.accent: AppTheme.accent
    Material.primary: AppTheme.accent
    // The style's own text colour for each theme, not one set here: a set colour would
    // reach the tooltips too, which keep their dark grey in the light theme.
    font.family: AppTheme.fontFamily

    color: AppTheme.page
    Behavior on color { ColorAnimation { duration: AppTheme.colorAnimationMs } }

    // The Select key activates the control that has the focus.
    contentItem.Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Select) {
            const item = window.activeFocusItem
            if (item && typeof item.click === "function") {
                item.click()
                event.accepted = true
            }
        }
    }

    Loader {
        id: routeView
        objectName: "routeView"
        anchors.fill: parent
        sourceComponent: Router.location === "/onboarding" ? onboardingRoute : libraryRoute
    }

    Component {
        id: libraryRoute
        LibraryScreen {}
    }

    Component {
        id: onboardingRoute
        OnboardingFlowScreen {}
    }

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: "Choose a music folder"
        // Starts in the user's music folder (the home folder without one).
        currentFolder: FolderChooser.startFolder
        onAccepted: FolderChooser.accept(selectedFolder)
        onRejected: FolderChooser.cancel()
    }

    Connections {
        target: FolderChooser
        function onOpenRequested() { folderDialog.open() }
    }

    // The online catalogue's one question, asked when the first artwork fetch needs it.
    CatalogueConsentDialog {
        id: catalogueConsentDialog
    }

    Connections {
        target: CatalogueConsent
        function onChanged() { window.syncCatalogueQuestion() }
    }

    function syncCatalogueQuestion() {
        if (CatalogueConsent.asking && !catalogueConsentDialog.opened)
            catalogueConsentDialog.open()
    }

    // One dialog per open message, the newest on top. Messages only ever open on top
    // and close from the top, so the dialogs follow the list by its length.
    property var messageDialogs: []

    Component {
        id: messageDialogComponent
        MessageDialog {}
    }

    function syncMessages() {
        const messages = Dialogs.messages
        while (messageDialogs.length > messages.length)
            messageDialogs.pop().destroy()
        while (messageDialogs.length < messages.length) {
            const index = messageDialogs.length
            messageDialogs.push(messageDialogComponent.createObject(window.Overlay.overlay,
                                                                   { message: messages[index], stackIndex: index }))
        }
    }

    Connections {
        target: Dialogs
        function onChanged() { window.syncMessages() }
    }
    Component.onCompleted: {
        syncMessages()
        syncCatalogueQuestion()
    }
}
