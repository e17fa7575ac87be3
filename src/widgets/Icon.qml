import QtQuick
import QtQuick.Controls.impl
import Halvera

// A Material Symbols icon from the program's resources, drawn in one colour.
IconImage {
    property string symbol
    property int size: 24
    width: size
    height: size
    sourceSize.width: size
    sourceSize.height: size
    source: symbol ? AppTheme.icon(symbol) : ""
    color: AppTheme.text
    Accessible.ignored: true
}
