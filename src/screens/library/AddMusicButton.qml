import QtQuick
import QtQuick.Controls
import Halvera

// Shown instead of any section while the library has no song.
TextButton {
    objectName: "addMusicButton"
    text: "Add music to your library"
    font.pixelSize: 18
    icon.source: AppTheme.icon("library_music")
    icon.color: labelColor
    icon.width: 28
    icon.height: 28
    padding: 16
}
