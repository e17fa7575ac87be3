import QtQuick
import Halvera

// The at-end flag of a scrolling list or grid: false until the first scroll, then
// whether the view is within 24 points of its end (or has nothing to scroll).
QtObject {
    required property Flickable view
    property bool atEnd: false

    // Only scrolling decides: the footer's own change of height at the end must not
    // feed back into the flag.
    property Connections _scrolls: Connections {
        target: view
        function onContentYChanged() { _update() }
    }

    function _update() {
        const maxOffset = view.contentHeight + view.bottomMargin - view.height
        const offset = view.contentY - view.originY + view.topMargin
        const next = Rules.isAtListEnd(maxOffset, offset)
        if (next !== atEnd)
            atEnd = next
    }
}
