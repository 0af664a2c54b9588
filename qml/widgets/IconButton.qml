import QtQuick
import "../colors.js" as Colors

// A glyph button. While the pointer is over it, its hint shows in the footer.
Rectangle {
    id: button

    property string glyph
    property string hint

    signal clicked()

    width: 26
    height: 26
    radius: 4
    color: mouse.containsMouse ? Colors.line : "transparent"

    Text {
        anchors.centerIn: parent
        text: button.glyph
        color: appPalette.text
        font { family: "Lato"; pixelSize: 18 }
    }

    MouseArea {
        id: mouse

        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
        onContainsMouseChanged: frame.tooltipText = containsMouse ? button.hint : ""
    }
}
