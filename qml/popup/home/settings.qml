import QtQuick
import Models 1.0
import "../../colors.js" as Colors
import "../../widgets"

// The settings menu of the footer button: language, help and about. Language
// and About wait while a task runs.
Rectangle {
    id: menu

    signal finished(int action)

    width: 220
    height: items.implicitHeight + 12
    radius: 4
    color: Colors.panel
    border.color: Colors.line

    Column {
        id: items

        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }

        MenuItem {
            objectName: "language"
            text: frame.zelTr(qsTr("Language"))
            enabled: !frame.taskRunning()
            onClicked: menu.open("home/select-language")
        }

        MenuItem {
            objectName: "help"
            text: frame.zelTr(qsTr("Help"))
            onClicked: menu.open("home/help")
        }

        MenuItem {
            objectName: "about"
            text: frame.zelTr(qsTr("About"))
            enabled: !frame.taskRunning()
            onClicked: menu.open("home/about")
        }
    }

    function open(dialog) {
        frame.showDialog(dialog)
        menu.finished(MainView.DialogResultOk)
    }
}
