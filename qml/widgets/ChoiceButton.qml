import QtQuick
import "../colors.js" as Colors

// One of the exclusive choices of a page (test type, scan mode, erase
// method): a title with an optional badge, a description and a detail line.
Rectangle {
    id: choice

    property alias title: titleText.text
    property alias badge: badgeText.text
    property alias description: descriptionText.text
    property alias detail: detailText.text
    property bool checked: false

    signal clicked()

    implicitHeight: column.implicitHeight + 32
    radius: 6
    color: Colors.panel
    border { width: checked ? 2 : 1; color: checked ? Colors.accent : Colors.line }

    Rectangle {
        id: mark

        anchors { left: parent.left; leftMargin: 20; top: parent.top; topMargin: 20 }
        width: 18
        height: 18
        radius: 9
        border { width: 2; color: choice.checked ? Colors.accent : Colors.line }

        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            visible: choice.checked
            color: Colors.accent
        }
    }

    Column {
        id: column

        anchors { left: mark.right; leftMargin: 14; right: parent.right; rightMargin: 20; top: parent.top; topMargin: 16 }
        spacing: 6

        Row {
            spacing: 12

            Text {
                id: titleText

                // A long title wraps inside the box.
                width: Math.min(implicitWidth, column.width - (badgeText.visible ? badgeText.implicitWidth + 12 : 0))
                wrapMode: Text.WordWrap
                color: appPalette.text
                font { family: "Lato"; pixelSize: 18; weight: Font.Bold }
            }

            Text {
                id: badgeText

                anchors.verticalCenter: parent.verticalCenter
                visible: text !== ""
                color: Colors.accent
                font { family: "Lato"; pixelSize: 12; weight: Font.Bold }
            }
        }

        Text {
            id: descriptionText

            width: parent.width
            wrapMode: Text.WordWrap
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }

        Text {
            id: detailText

            width: parent.width
            visible: text !== ""
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 13 }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: choice.clicked()
    }
}
