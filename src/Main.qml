import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvera

// The application frame: the route in force, the theme and the stacked message dialogs.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1180
    height: 760
    minimumWidth: 720
    minimumHeight: 480
    visible: true
    title: appName

    Material.theme: theme.isDark ? Material.Dark : Material.Light
    Material.accent: theme.accent
    Material.primary: theme.accent
    font.family: "Changa"

    color: theme.isDark ? "black" : "white"
    Behavior on color { ColorAnimation { duration: 200 } }

    // The Select key activates the control that has the focus.
    contentItem.Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Select) {
            const item = window.activeFocusItem
            if (item && typeof item.click === "function") {
                item.click()
                event.accepted = true
            }
        }
    }

    Loader {
        id: routeView
        objectName: "routeView"
        anchors.fill: parent
        sourceComponent: router.location === "/onboarding" ? onboardingRoute : libraryRoute
    }

    Component {
        id: libraryRoute
        PlaceholderScreen {
            objectName: "libraryScreen"
            routePath: "/"
            screenName: "Library"
        }
    }

    Component {
        id: onboardingRoute
        PlaceholderScreen {
            objectName: "onboardingFlowScreen"
            routePath: "/onboarding"
            screenName: "Welcome"
        }
    }

    // One dialog per open message, the newest on top.
    Repeater {
        model: dialogs.messages
        delegate: MessageDialog {
            required property string modelData
            required property int index
            message: modelData
            z: 1000 + index
        }
    }
}
