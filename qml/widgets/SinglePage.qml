import QtQuick

// A page with a centred title above its content.
BlankPage {
    id: page

    property alias title: titleText.text
    default property alias content: contentArea.data

    Text {
        id: titleText

        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 40 }
        color: appPalette.text
        font { family: "Lato"; pixelSize: 22 }
    }

    Item {
        id: contentArea

        anchors { left: parent.left; right: parent.right; top: titleText.bottom; bottom: parent.bottom; margins: 30 }
    }
}
