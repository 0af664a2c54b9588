import QtQuick
import "../colors.js" as Colors

// One line of a popup menu.
Rectangle {
    id: item

    property alias text: label.text
    property bool checked: false

    signal clicked()

    width: parent ? parent.width : 200
    height: 34
    color: mouse.containsMouse && enabled ? Colors.background : "transparent"

    Text {
        id: label

        anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
        color: item.enabled ? (item.checked ? Colors.accent : appPalette.text) : appPalette.textDisabled
        font { family: "Lato"; pixelSize: 14; weight: item.checked ? Font.Bold : Font.Normal }
    }

    MouseArea {
        id: mouse

        anchors.fill: parent
        hoverEnabled: true
        onClicked: item.clicked()
    }
}
