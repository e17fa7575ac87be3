import QtQuick
import Halvera

// A picture from a reference: a file (a "file" URI or an absolute path that exists),
// a web picture (http or https, through the network image cache), or the
// placeholder when there is nothing usable, while a web picture loads, and when it
// fails. Lists hand the resolved address in `source` directly.
Item {
    id: root
    property string artwork
    property url source: Rules.artworkSource(artwork)
    property int fillMode: Image.PreserveAspectCrop
    property Component placeholder: logoPlaceholder
    readonly property bool showingPicture: picture.status === Image.Ready

    Image {
        id: picture
        objectName: "artworkPicture"
        anchors.fill: parent
        source: root.source
        asynchronous: true
        cache: true
        fillMode: root.fillMode
        sourceSize.width: Math.ceil(root.width * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(root.height * Screen.devicePixelRatio)
        visible: status === Image.Ready
    }

    Loader {
        objectName: "artworkPlaceholder"
        anchors.fill: parent
        active: !root.showingPicture
        sourceComponent: root.placeholder
    }

    Component {
        id: logoPlaceholder
        Image {
            source: AppTheme.logo
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
            sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
        }
    }
}
