import QtQuick
import QtQuick.Controls
import Halvera

// Opens the library dialogs of the library screen: a new library dialog on every
// request (a second one opens on top of the first), and the scan estimate dialogs
// the folder actions ask for. Each dialog is discarded when it closes.
Item {
    id: host

    function openLibraryDialog() {
        const dialog = libraryDialog.createObject(host)
        dialog.closed.connect(dialog.destroy)
        dialog.open()
    }

    Component {
        id: libraryDialog
        EditLibraryDialog {}
    }
    Component {
        id: estimateDialog
        ScanEstimateDialog {}
    }

    Connections {
        target: MusicFolders
        function onEstimateRequested(request, folders, title, confirmLabel) {
            const dialog = estimateDialog.createObject(host, {
                request: request, folders: folders, heading: title, confirmLabel: confirmLabel
            })
            dialog.closed.connect(dialog.destroy)
            dialog.open()
        }
    }
}
