import QtQuick
import "../colors.js" as Colors

// A check box with an optional label. `selection` is 0 (none), 1 (some: a
// bar) or 2 (all: a tick); a click emits `clicked`, the owner decides.
Row {
    id: check

    property int selection: 0
    property alias text: label.text
    readonly property bool checked: selection === 2

    signal clicked()

    spacing: 8
    opacity: enabled ? 1 : 0.5

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        radius: 3
        color: check.selection !== 0 ? Colors.accent : Colors.panel
        border { width: 1; color: check.selection !== 0 ? Colors.accent : Colors.line }

        Text {
            anchors.centerIn: parent
            text: check.selection === 2 ? "\u2713" : check.selection === 1 ? "\u2012" : ""
            color: Colors.textOnDark
            font { family: "Lato"; pixelSize: 14; weight: Font.Bold }
        }
    }

    Text {
        id: label

        anchors.verticalCenter: parent.verticalCenter
        visible: text !== ""
        color: appPalette.text
        font { family: "Lato"; pixelSize: 14 }
    }

    TapHandler {
        onTapped: check.clicked()
    }
}
