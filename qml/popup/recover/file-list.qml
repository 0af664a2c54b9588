import QtQuick
import Models 1.0
import "../../colors.js" as Colors
import "../../widgets"

// "Recovered files list": every file of the last recovery with its outcome.
DialogBox {
    id: dialog

    function resultText(result) {
        switch (result) {
        case RecoverModel.Recovered:
            return frame.zelTr(qsTr("Recovered"))
        case RecoverModel.IOError:
            return frame.zelTr(qsTr("Read or write error"))
        default:
            return frame.zelTr(qsTr("Not recovered"))
        }
    }

    width: 760
    title: frame.zelTr(qsTr("Recovered files list"))
    buttons: [{ text: frame.zelTr(qsTr("CLOSE")), action: MainView.DialogResultOk }]

    ListView {
        objectName: "summaryLines"
        width: parent.width
        height: 360
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: recoverModel.recoverSummary

        delegate: Item {
            required property var modelData

            width: ListView.view.width
            height: 26

            Text {
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                width: 240
                text: modelData.fileName
                elide: Text.ElideMiddle
                color: appPalette.text
                font { family: "Lato"; pixelSize: 13 }
            }

            Text {
                anchors { left: parent.left; leftMargin: 250; verticalCenter: parent.verticalCenter }
                width: 300
                text: modelData.filePath
                elide: Text.ElideMiddle
                color: appPalette.textGray
                font { family: "Lato"; pixelSize: 13 }
            }

            Text {
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: dialog.resultText(modelData.result)
                color: modelData.result === RecoverModel.Recovered ? appPalette.text : Colors.error
                font { family: "Lato"; pixelSize: 13 }
            }
        }
    }
}
