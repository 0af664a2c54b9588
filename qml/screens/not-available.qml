import QtQuick
import "../widgets"

// Shown for a page of a flow that is not part of this version, with a way back.
BasePage {
    id: page

    title: frame.zelTr(qsTr("Not available yet"))

    Text {
        anchors.centerIn: parent
        text: frame.zelTr(qsTr("This part of the program is not available yet."))
        color: appPalette.textGray
        font { family: "Lato"; pixelSize: 16 }
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.left: parent.left
            objectName: "back"
            text: frame.zelTr(qsTr("BACK"))
            onClicked: page.pageChanged(page.previousPage !== "" ? page.previousPage + ".qml" : "screens/home.qml")
        }
    }
}
