import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvera

// One entry of the settings drawer: an icon, the title with an optional subtitle,
// and a trailing item (a chevron unless the entry gives its own). Tab reaches it;
// Space or Enter presses it. A screen reader reads the title.
ItemDelegate {
    id: entry
    property string iconName
    property string subtitle
    // Shown instead of the chevron when set.
    property Component trailing: null

    implicitHeight: subtitle !== "" ? 64 : 52
    focusPolicy: Qt.StrongFocus
    leftPadding: 16
    rightPadding: 12
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: subtitle
    Accessible.onPressAction: entry.clicked()
    Keys.onReturnPressed: entry.clicked()
    Keys.onEnterPressed: entry.clicked()

    contentItem: RowLayout {
        spacing: 16
        Icon {
            symbol: entry.iconName
            color: AppTheme.text
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: entry.text
                font.pixelSize: 16
                color: AppTheme.text
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: entry.subtitle !== ""
                text: entry.subtitle
                font.pixelSize: 13
                color: AppTheme.dimText
                elide: Text.ElideRight
            }
        }
        Loader {
            sourceComponent: entry.trailing ? entry.trailing : chevron
        }
    }

    Component {
        id: chevron
        Icon {
            symbol: "chevron_right"
            color: AppTheme.dimText
        }
    }
}
