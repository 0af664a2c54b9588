import QtQuick

// The root of the interface. It fills the frameless main window (mainView):
// a header strip that moves the window, a body where the screens will go and
// a footer strip. A close request of the window ends the program.
Rectangle {
    id: root

    color: "#f4f6f8"

    Rectangle {
        id: header

        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 90
        color: "#1f3349"

        MouseArea {
            property point origin

            anchors.fill: parent
            onPressed: (mouse) => origin = Qt.point(mouse.x, mouse.y)
            onPositionChanged: (mouse) => {
                if (!mainView.isMaximized())
                    mainView.setPosition(origin, mouse.x, mouse.y)
            }
            onDoubleClicked: mainView.toggleSize()
        }

        Text {
            anchors { left: parent.left; leftMargin: 30; verticalCenter: parent.verticalCenter }
            text: Qt.application.name
            color: "white"
            font { family: "Lato"; pixelSize: 26; weight: Font.Bold }
        }

        Row {
            anchors { right: parent.right; top: parent.top; margins: 8 }
            spacing: 4

            Repeater {
                model: [
                    { glyph: "\u2013", action: () => mainView.minimize() },
                    { glyph: "\u25a1", action: () => mainView.toggleSize() },
                    { glyph: "\u2715", action: () => mainView.close() }
                ]

                delegate: Rectangle {
                    required property var modelData

                    width: 32
                    height: 28
                    color: button.containsMouse ? "#35506d" : "transparent"

                    Text {
                        anchors.centerIn: parent
                        text: modelData.glyph
                        color: "white"
                        font { family: "Lato"; pixelSize: 16 }
                    }

                    MouseArea {
                        id: button

                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: modelData.action()
                    }
                }
            }
        }
    }

    Item {
        id: body

        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: footer.top }
    }

    Rectangle {
        id: footer

        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 30
        color: "#e3e8ed"
    }

    Connections {
        target: mainView

        function onCloseRequested() {
            mainView.exitApp()
        }
    }
}
