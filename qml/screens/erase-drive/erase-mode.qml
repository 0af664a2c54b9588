import QtQuick
import Models 1.0
import "../../widgets"

// First step of an erase: a whole device or volume, or chosen folders and
// files. The number of steps follows the mode (the file choice is one more).
BasePage {
    id: page

    title: frame.zelTr(qsTr("Select erase mode"))
    totalPages: 6 + eraseModel.mode
    currentPage: 1

    onPageReady: zelManager.setCurrentModel(eraseModel)

    // A new mode starts over with the default method and no drive.
    function choose(mode) {
        if (eraseModel.mode === mode)
            return
        eraseModel.mode = mode
        eraseModel.pattern = EraseModel.ZeroFill
        driveListModel.currentIndex = -1
    }

    // "2 pending erase processes", or nothing.
    function pendingText(mode) {
        const message = eraseModel.pendingTasksMsg(mode)
        return message === "" ? "" : eraseModel.pendingTasksExtraMsg(mode) + " " + message
    }

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        spacing: 16

        Repeater {
            model: [
                { mode: EraseModel.Standard, title: QT_TR_NOOP("Volume or device"),
                  description: QT_TR_NOOP("Permanently erase a volume or an entire device.") },
                { mode: EraseModel.Advanced, title: QT_TR_NOOP("Folders and files"),
                  description: QT_TR_NOOP("Permanently erase specific folders and files within a volume.") }
            ]

            delegate: ChoiceButton {
                required property var modelData

                objectName: "mode" + modelData.mode
                width: parent.width
                title: frame.zelTr(qsTr(modelData.title))
                description: frame.zelTr(qsTr(modelData.description))
                detail: page.pendingText(modelData.mode)
                checked: eraseModel.mode === modelData.mode
                onClicked: page.choose(modelData.mode)
            }
        }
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
            enabled: eraseModel.mode !== EraseModel.Unknown
            text: frame.zelTr(qsTr("NEXT"))
            onClicked: page.pageChanged("screens/erase-drive/select-drive.qml")
        }
    }
}
