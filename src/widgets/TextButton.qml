import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvera

// A flat button with an accent label. Tab reaches it; Space or Enter presses it.
Button {
    id: button
    property color labelColor: AppTheme.accentText

    flat: true
    focusPolicy: Qt.StrongFocus
    Material.foreground: labelColor
    font.family: AppTheme.fontFamily
    font.capitalization: Font.MixedCase

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
}
