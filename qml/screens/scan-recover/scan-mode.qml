import QtQuick
import Models 1.0
import "../../widgets"

// Second step of a recovery: how to scan. A Simple Scan reads the file
// system, so it is offered only where one can be read; Advanced and Smart
// scans look at the whole device for files.
BasePage {
    id: page

    readonly property bool fileSystemReadable: zelManager.driveInfo !== null
                                               && zelManager.isValidFileSystem(zelManager.driveInfo.fs)
    property int mode: ScanModel.Unknown
    property bool discarding: false

    title: frame.zelTr(qsTr("Select scan mode"))
    subtitle: zelManager.driveDescription
    totalPages: 6
    currentPage: 2

    onPageReady: {
        mode = fileSystemReadable ? scanModel.mode : ScanModel.Advanced
    }

    function next() {
        discarding = true
        frame.showDialog("home/loading")
        zelManager.discardPending(zelManager.driveInfo, scanModel)
    }

    Connections {
        target: zelManager

        function onDiscardFinished() {
            if (!page.discarding)
                return
            page.discarding = false
            frame.hideDialog()
            scanModel.mode = page.mode
            scanModel.resetFilesFound()
            page.pageChanged("screens/scan-recover/scanning-drive.qml")
        }
    }

    // The drive went away while the mode was chosen.
    DriveGoneWatch {
        onGone: frame.showDialog("scan/device-unplugged")
    }

    onDialogResult: (action) => {
        if (action === MainView.DialogResultSyncDevice)
            driveListModel.sync()
        page.pageChanged("screens/scan-recover/select-drive.qml")
    }

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        spacing: 16

        Repeater {
            model: [
                { mode: ScanModel.Fast, title: QT_TR_NOOP("Simple Scan"),
                  description: QT_TR_NOOP("Reads the file system to find deleted files quickly, with their names and folders.") },
                { mode: ScanModel.Advanced, title: QT_TR_NOOP("Advanced Scan"),
                  description: QT_TR_NOOP("Searches the whole device for files by their contents, also after formatting or when the file system is damaged. Takes longer.") },
                { mode: ScanModel.Smart, title: QT_TR_NOOP("Smart Scan"),
                  description: QT_TR_NOOP("Searches the parts of the device most likely to hold lost files first, then the rest.") }
            ]

            delegate: ChoiceButton {
                required property var modelData
                readonly property bool offered: modelData.mode !== ScanModel.Fast || page.fileSystemReadable

                objectName: "mode" + modelData.mode
                width: parent.width
                enabled: offered
                opacity: offered ? 1 : 0.5
                title: frame.zelTr(qsTr(modelData.title))
                description: frame.zelTr(qsTr(modelData.description))
                detail: offered ? "" : frame.zelTr(qsTr("Not available: the file system of this device or volume cannot be read."))
                checked: page.mode === modelData.mode
                onClicked: page.mode = modelData.mode
            }
        }
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.left: parent.left
            objectName: "previous"
            text: frame.zelTr(qsTr("PREVIOUS"))
            onClicked: page.pageChanged("screens/scan-recover/select-drive.qml")
        }

        TextButton {
            anchors.right: parent.right
            objectName: "next"
            primary: true
            enabled: page.mode !== ScanModel.Unknown
            text: frame.zelTr(qsTr("SCAN"))
            onClicked: page.next()
        }
    }
}
