import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// The full-window search page: a back arrow, the query field and a clear button over
// the suggestions (while the query is edited, from two characters) or the results
// (after Enter). Results are the matching artists, then the matching songs, as rows
// or as strips of cards; "No results" when nothing matched. Choosing an artist opens
// it in "Artists" and choosing a song plays it; both close the page. Escape or the
// back arrow closes it.
Popup {
    id: page
    objectName: "searchPage"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        color: AppTheme.page
    }

    function openOn(text) {
        searchState.open(text)
        open()
    }

    onOpened: field.forceActiveFocus()

    SearchResults {
        id: searchState
    }

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            color: AppTheme.appBar
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                spacing: 6
                IconButton {
                    objectName: "searchBackButton"
                    iconName: "arrow_back"
                    iconColor: AppTheme.appBarText
                    toolTipText: "Back"
                    onClicked: page.close()
                }
                TextField {
                    id: field
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: "Search"
                    selectByMouse: true
                    text: searchState.query
                    color: AppTheme.appBarText
                    placeholderTextColor: AppTheme.onFillDimText
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Search"
                    onTextEdited: searchState.query = text
                    onAccepted: searchState.submitQuery()
                    Keys.onDownPressed: resultsView.item && resultsView.item.forceActiveFocus()
                }
                IconButton {
                    objectName: "searchClearButton"
                    iconName: "close"
                    iconColor: AppTheme.appBarText
                    toolTipText: "Clear"
                    onClicked: {
                        searchState.clear()
                        field.forceActiveFocus()
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "noResults"
                anchors.centerIn: parent
                visible: !searchState.blank && !searchState.hasArtists && !searchState.hasSongs
                text: "No results"
                font.pixelSize: 18
                color: AppTheme.dimText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Loader {
                id: resultsView
                anchors.fill: parent
                active: !searchState.blank && (searchState.hasArtists || searchState.hasSongs)
                sourceComponent: Theme.isListView ? listForm : cardForm
            }
        }
    }

    Component {
        id: listForm
        SearchResultsList {
            results: searchState
            onDone: page.close()
        }
    }
    Component {
        id: cardForm
        SearchResultsCards {
            results: searchState
            onDone: page.close()
        }
    }
}
