import QtQuick
import "../colors.js" as Colors

// A check box with an optional text; `partial` shows the mark of a folder
// whose content is only partly checked. A click emits `toggled`; the owner
// sets `checked`.
Row {
    id: box

    property bool checked: false
    property bool partial: false
    property alias text: label.text

    signal toggled()

    spacing: 10

    Rectangle {
        id: mark

        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        radius: 3
        color: box.checked ? Colors.accent : Colors.panel
        border { width: box.checked ? 0 : 2; color: Colors.line }
        opacity: box.enabled ? 1 : 0.5

        Text {
            anchors.centerIn: parent
            visible: box.checked
            text: "\u2713"
            color: Colors.textOnDark
            font { family: "Lato"; pixelSize: 14; weight: Font.Bold }
        }

        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            visible: !box.checked && box.partial
            color: Colors.accent
        }

        MouseArea {
            anchors.fill: parent
            onClicked: box.toggled()
        }
    }

    Text {
        id: label

        anchors.verticalCenter: parent.verticalCenter
        visible: text !== ""
        color: appPalette.text
        font { family: "Lato"; pixelSize: 14 }

        MouseArea {
            anchors.fill: parent
            onClicked: box.toggled()
        }
    }
}
