import QtQuick
import "../colors.js" as Colors

// A flat button with an upper-case text; `primary` fills it with the accent colour.
Rectangle {
    id: button

    property alias text: label.text
    property bool primary: false

    signal clicked()

    implicitWidth: Math.max(120, label.implicitWidth + 40)
    implicitHeight: 40
    radius: 4
    opacity: enabled ? 1 : 0.5
    color: primary ? (mouse.containsMouse ? Colors.accentHover : Colors.accent) : (mouse.containsMouse ? Colors.line : "transparent")
    border { width: primary ? 0 : 1; color: Colors.accent }

    Text {
        id: label

        anchors.centerIn: parent
        color: button.primary ? Colors.textOnDark : Colors.accent
        font { family: "Lato"; pixelSize: 14; weight: Font.Bold }
    }

    MouseArea {
        id: mouse

        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
