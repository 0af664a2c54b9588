import QtQuick
import Models 1.0
import "../../colors.js" as Colors
import "../../widgets"

// The end of an erase: what the erasing page concluded, what may remain,
// and the device's raw content to look at after a whole erase.
BasePage {
    id: page

    readonly property bool advanced: eraseModel.mode === EraseModel.Advanced
    readonly property string fileSystem: zelManager.driveInfo ? zelManager.driveInfo.fs : ""

    title: frame.zelTr(qsTr("Erase result"))
    subtitle: zelManager.driveDescription
    totalPages: 6 + eraseModel.mode
    currentPage: 6 + eraseModel.mode

    Column {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 14

        Text {
            objectName: "result"
            width: parent.width
            text: eraseModel.statusMessage
            wrapMode: Text.WordWrap
            color: zelManager.progress >= 1 ? Colors.accent : Colors.warning
            font { family: "Lato"; pixelSize: 24; weight: Font.Bold }
        }

        Text {
            objectName: "remains"
            width: parent.width
            visible: text !== ""
            text: page.advanced && page.fileSystem === "BTRFS"
                  ? frame.zelTr(qsTr("This volume writes changed files to new places (copy-on-write): older copies of their content may remain on it until it is erased whole."))
                  : !page.advanced && page.fileSystem === "APFS"
                    ? frame.zelTr(qsTr("The APFS volume was erased alone and left unformatted."))
                    : ""
            wrapMode: Text.WordWrap
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }
    }

    navigation: Item {
        height: 40

        Row {
            anchors.right: parent.right
            spacing: 10

            TextButton {
                objectName: "viewReport"
                visible: !page.advanced
                text: frame.zelTr(qsTr("VIEW REPORT"))
                onClicked: frame.showDialog("erase/report")
            }

            TextButton {
                objectName: "finish"
                primary: true
                text: frame.zelTr(qsTr("FINISH"))
                onClicked: page.pageChanged("screens/home.qml")
            }
        }
    }
}
