import QtQuick
import "../colors.js" as Colors
import "../widgets"

// Shown for a page of a flow that is not part of this version, with a way back.
SinglePage {
    id: page

    title: frame.zelTr(qsTr("Not available yet"))

    Column {
        anchors.centerIn: parent
        spacing: 30

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: frame.zelTr(qsTr("This part of the program is not available yet."))
            color: Colors.textLight
            font { family: "Lato"; pixelSize: 16 }
        }

        TextButton {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "back"
            primary: true
            text: frame.zelTr(qsTr("BACK"))
            onClicked: page.pageChanged(page.previousPage !== "" ? page.previousPage + ".qml" : "screens/home.qml")
        }
    }
}
