import QtQuick
import Models 1.0
import "../../widgets"

// The items a file erase will go over, by folder, folders first.
DialogBox {
    id: dialog

    width: 760
    title: frame.zelTr(qsTr("Items to be erased"))
    buttons: [{ text: frame.zelTr(qsTr("CLOSE")), action: MainView.DialogResultOk }]

    ListView {
        objectName: "items"
        width: parent.width
        height: 360
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: fileTreeModel.fileListLines

        delegate: Row {
            required property var modelData

            height: 24
            spacing: 12

            Text {
                width: 300
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.fileName.replace(/\n/g, "\u21B5") + (modelData.isDir ? "/" : "")
                elide: Text.ElideRight
                color: appPalette.text
                font { family: "Lato"; pixelSize: 13; weight: modelData.isDir ? Font.Bold : Font.Normal }
            }

            Text {
                width: 380
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.filePath.replace(/\n/g, "\u21B5")
                elide: Text.ElideMiddle
                color: appPalette.textGray
                font { family: "Lato"; pixelSize: 12 }
            }
        }
    }
}
