pragma Singleton
import QtQuick
import Halvera

// The colours of the two themes. Both are built around the accent colour; the dark
// theme has a black page and app bar, the light one a white page and an accent app
// bar. Views take their colours from here so that a theme change reaches them all.
QtObject {
    readonly property bool dark: Theme.isDark

    // Every colour a text or an icon is drawn in reaches a contrast of 4.5:1 with
    // the surface under it in both themes (3:1 for icons and large type).
    readonly property color accent: "#548EED"
    // A deeper blue of the accent's hue for surfaces that carry white text
    // (selected rows, cards, raised buttons, the light app bar): white on the
    // accent itself reads at only 3.2:1.
    readonly property color accentFill: "#1762DD"
    // The accent as the colour of text: the accent on the dark surfaces, the deeper
    // blue on the light ones, where the accent reads at 3.2:1.
    readonly property color accentText: dark ? accent : accentFill
    // The selected section tab and an active genre filter: the bright green on
    // black, a darker green of the same hue on white.
    readonly property color green: dark ? "#01FE7B" : "#007F3D"
    readonly property color danger: dark ? "#EF5350" : "#D32F2F"

    readonly property color page: dark ? "#000000" : "#FFFFFF"
    readonly property color appBar: dark ? "#000000" : accentFill
    readonly property color appBarText: "#FFFFFF"
    // The frequency title: the accent on the black bar; white on the blue bar,
    // where the accent would not be seen.
    readonly property color appBarTitle: dark ? accent : "#FFFFFF"
    // Text on the blue surfaces: selected rows, cards, raised buttons.
    readonly property color onFillText: "#FFFFFF"
    // Secondary white text on the blue surfaces (cards, the light app bar).
    readonly property color onFillDimText: "#E6FFFFFF"
    // Dialogs: darker than the style's own grey in the dark theme so that the
    // accent and the dim text read on them.
    readonly property color dialog: dark ? "#212121" : "#FFFFFF"
    // Behind a modal dialog or the drawer the window darkens in both themes.
    readonly property color modalDim: "#99000000"
    // A name laid over a picture: nearly opaque, so that white text reads whatever
    // the picture shows.
    readonly property color pictureLabel: "#E61762DD"
    readonly property color bar: dark ? "#0B0B0C" : "#F4F6FA"
    readonly property color text: dark ? "#FFFFFF" : "#15171A"
    readonly property color dimText: dark ? "#A3A7AE" : "#5C6370"
    readonly property color disabled: dark ? "#55FFFFFF" : "#55000000"
    readonly property color divider: accent
    readonly property color card: accentFill
    readonly property color cardText: "#FFFFFF"
    readonly property color rowHover: dark ? "#1A548EED" : "#14548EED"
    readonly property color focusRing: dark ? "#FFFFFF" : "#15171A"

    readonly property string fontFamily: "Changa"
    readonly property string logo: "qrc:/assets/images/logo_396.png"

    function icon(name) { return "qrc:/icons/" + name + ".svg" }

    readonly property int colorAnimationMs: 200
}
