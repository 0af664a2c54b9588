import QtQuick
import "../colors.js" as Colors

// A row of tabs: `tabs` holds { title, value } records (titles translated by
// the owner); the tab whose value is `current` is marked. A click emits
// `selected` with the tab's value.
Row {
    id: bar

    property var tabs: []
    property int current: -1

    signal selected(int value)

    spacing: 4

    Repeater {
        model: bar.tabs

        delegate: Rectangle {
            required property var modelData

            objectName: "tab" + modelData.value
            width: Math.max(90, label.implicitWidth + 32)
            height: 34
            color: modelData.value === bar.current ? Colors.panel : "transparent"
            border { width: 1; color: Colors.line }

            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 3
                visible: modelData.value === bar.current
                color: Colors.accent
            }

            Text {
                id: label

                anchors.centerIn: parent
                text: modelData.title
                color: modelData.value === bar.current ? Colors.accent : appPalette.text
                font { family: "Lato"; pixelSize: 14; weight: Font.Bold }
            }

            TapHandler {
                onTapped: bar.selected(modelData.value)
            }
        }
    }
}
