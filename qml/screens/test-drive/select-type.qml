import QtQuick
import Models 1.0
import "../../widgets"

// Second step of the drive test: the short or the extended self-test, each
// with the drive's own estimate of its time.
BasePage {
    id: page

    title: frame.zelTr(qsTr("Select test type"))
    subtitle: zelManager.driveDescription
    totalPages: 3
    currentPage: 2

    // The disk went away while the type was chosen.
    Connections {
        target: driveListModel

        function onDriveListChanged() {
            if (!driveListModel.hasDrive(zelManager.driveInfo))
                frame.showDialog("test/device-unplugged")
        }
    }

    onDialogResult: page.pageChanged("screens/test-drive/select-drive.qml")

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        spacing: 16

        Repeater {
            model: [
                { type: TestModel.Short, title: QT_TR_NOOP("Short"), badge: QT_TR_NOOP("Recommended"),
                  description: QT_TR_NOOP("Fast S.M.A.R.T. test with most critical parameters, sampling the device.") },
                { type: TestModel.Long, title: QT_TR_NOOP("Extended"), badge: "",
                  description: QT_TR_NOOP("Extended version of the S.M.A.R.T. test that covers the entire device.") }
            ]

            delegate: ChoiceButton {
                required property var modelData

                objectName: "type" + modelData.type
                width: parent.width
                title: frame.zelTr(qsTr(modelData.title))
                badge: modelData.badge !== "" ? frame.zelTr(qsTr(modelData.badge)) : ""
                description: frame.zelTr(qsTr(modelData.description))
                detail: frame.zelTr(qsTr("estimated time: %1")).arg(util.formatTime(testModel.estimatedTime(modelData.type)))
                checked: testModel.type === modelData.type
                onClicked: testModel.type = modelData.type
            }
        }
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.left: parent.left
            objectName: "previous"
            text: frame.zelTr(qsTr("PREVIOUS"))
            onClicked: page.pageChanged("screens/test-drive/select-drive.qml")
        }

        TextButton {
            anchors.right: parent.right
            objectName: "next"
            primary: true
            text: frame.zelTr(qsTr("TEST"))
            onClicked: page.pageChanged("screens/test-drive/testing-drive.qml")
        }
    }
}
