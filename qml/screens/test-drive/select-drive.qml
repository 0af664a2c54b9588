import QtQuick
import Models 1.0
import "../../widgets"

// First step of the drive test: the disk to test. Only disks that answer
// S.M.A.R.T. can be chosen.
BasePage {
    id: page

    title: frame.zelTr(qsTr("Select device to test"))
    totalPages: 3
    currentPage: 1

    onPageReady: {
        testModel.reset()
        zelManager.reset()
        zelManager.setCurrentModel(testModel)
    }

    function next() {
        zelManager.driveInfo = driveListModel.currentDrive
        testModel.setDriveInfo(zelManager.driveInfo)
        page.pageChanged("screens/test-drive/select-type.qml")
    }

    DriveList {
        id: drives

        objectName: "driveList"
        anchors.fill: parent
        taskKind: ZelManager.TestType
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.left: parent.left
            objectName: "previous"
            text: frame.zelTr(qsTr("PREVIOUS"))
            onClicked: page.pageChanged("screens/home.qml")
        }

        TextButton {
            anchors.right: parent.right
            objectName: "next"
            primary: true
            enabled: drives.selectionEnabled
            text: frame.zelTr(qsTr("NEXT"))
            onClicked: page.next()
        }
    }
}
