import QtQuick
import "../colors.js" as Colors

// One of the large square choices of the home page.
Rectangle {
    id: button

    property alias text: label.text

    signal clicked()

    width: 220
    height: 220
    radius: 8
    color: mouse.containsMouse ? Colors.accentHover : Colors.accent

    Text {
        id: label

        anchors.centerIn: parent
        horizontalAlignment: Text.AlignHCenter
        color: Colors.textOnDark
        font { family: "Lato"; pixelSize: 24; weight: Font.Bold }
    }

    MouseArea {
        id: mouse

        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
