import QtQuick
import "../colors.js" as Colors

// A modal dialog: a title, a message and a row of buttons. `buttons` holds
// { text, action } records; a click emits `finished` with the button's
// `DialogResult` value.
Rectangle {
    id: dialog

    property string title
    property string message
    property var buttons: []
    default property alias content: extra.data

    signal finished(int action)

    width: 460
    height: column.implicitHeight + 60
    radius: 6
    color: Colors.panel

    Column {
        id: column

        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 30 }
        spacing: 16

        Text {
            width: parent.width
            visible: text !== ""
            text: dialog.title
            wrapMode: Text.WordWrap
            color: appPalette.text
            font { family: "Lato"; pixelSize: 20; weight: Font.Bold }
        }

        Text {
            width: parent.width
            visible: text !== ""
            text: dialog.message
            wrapMode: Text.WordWrap
            color: appPalette.text
            font { family: "Lato"; pixelSize: 14 }
        }

        Column {
            id: extra

            width: parent.width
        }

        Row {
            anchors.right: parent.right
            spacing: 10

            Repeater {
                model: dialog.buttons

                delegate: TextButton {
                    required property var modelData
                    required property int index

                    text: modelData.text
                    primary: index === dialog.buttons.length - 1
                    onClicked: dialog.finished(modelData.action)
                }
            }
        }
    }
}
