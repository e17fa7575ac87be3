pragma Singleton
import QtQuick
import Halvera

// The colours of the two themes. Both are built around the accent colour; the dark
// theme has a black page and app bar, the light one a white page and an accent app
// bar. Views take their colours from here so that a theme change reaches them all.
QtObject {
    readonly property bool dark: Theme.isDark

    readonly property color accent: "#548EED"
    // The selected section tab and an active genre filter.
    readonly property color green: "#01FE7B"
    readonly property color danger: "#D32F2F"

    readonly property color page: dark ? "#000000" : "#FFFFFF"
    readonly property color appBar: dark ? "#000000" : accent
    readonly property color appBarText: "#FFFFFF"
    // The frequency title: the accent on the black bar; white on the accent bar,
    // where the accent would not be seen.
    readonly property color appBarTitle: dark ? accent : "#FFFFFF"
    readonly property color bar: dark ? "#0B0B0C" : "#F4F6FA"
    readonly property color text: dark ? "#FFFFFF" : "#15171A"
    readonly property color dimText: dark ? "#A3A7AE" : "#5C6370"
    readonly property color disabled: dark ? "#55FFFFFF" : "#55000000"
    readonly property color divider: accent
    readonly property color card: accent
    readonly property color cardText: "#FFFFFF"
    readonly property color rowHover: dark ? "#1A548EED" : "#14548EED"
    readonly property color focusRing: dark ? "#FFFFFF" : "#15171A"

    readonly property string fontFamily: "Changa"
    readonly property string logo: "qrc:/assets/images/logo_396.png"

    function icon(name) { return "qrc:/icons/" + name + ".svg" }

    readonly property int colorAnimationMs: 200
}
