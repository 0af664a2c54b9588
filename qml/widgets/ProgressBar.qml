import QtQuick
import "../colors.js" as Colors

// A task's progress: a bar filled to `value` (0 to 1) with a text above it.
Column {
    id: bar

    property real value: 0
    property alias text: label.text

    spacing: 8

    Text {
        id: label

        color: appPalette.text
        font { family: "Lato"; pixelSize: 16 }
    }

    Rectangle {
        width: parent.width
        height: 12
        radius: 6
        color: Colors.line

        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, bar.value))
            height: parent.height
            radius: parent.radius
            color: Colors.accent
        }
    }
}
