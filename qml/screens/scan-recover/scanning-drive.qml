import QtQuick
import Models 1.0
import "../../colors.js" as Colors
import "../../widgets"

// Third step of a recovery: the scan runs and counts what it finds. Its end
// moves on to the found files after two seconds; Advanced and Smart scans can
// be paused, ended early to see the files, or saved for later.
BasePage {
    id: page

    // PROGRESS, SUCCESS (all of the device scanned), WARNING (part of it) or
    // STOPPED (failed); leaves PROGRESS only when the task finishes.
    property string taskState: "PROGRESS"
    property bool stopping: false
    property bool paused: false
    property bool savingForLater: false
    property bool smartNotCandidate: false
    readonly property bool advanced: scanModel.mode === ScanModel.Advanced || scanModel.mode === ScanModel.Smart

    title: frame.zelTr(qsTr("Scanning"))
    subtitle: zelManager.driveDescription
    totalPages: 6
    currentPage: 3
    exitOnClose: taskState !== "PROGRESS"

    // Why the dialog now showing was opened.
    QtObject {
        id: actionSource

        readonly property int none: 0
        readonly property int exit: 1
        readonly property int stop: 2
        readonly property int saveForLater: 3
        readonly property int lowSystemResources: 4
        readonly property int taskError: 5
        readonly property int fileSystemUnreadable: 6
        property int current: none
    }

    function openDialog(reason, source) {
        actionSource.current = reason
        toFiles.stop()
        frame.showDialog(source)
    }

    // Stop, exit and save for later ask with the scan paused.
    function ask(reason, source) {
        zelManager.pauseTask(false)
        openDialog(reason, source)
    }

    function errorDialog(code) {
        switch (code) {
        case ZelManager.DeviceOpenError:
            return "error/volume-not-accessible"
        case ZelManager.DeviceRemoved:
            return advanced ? "error/device-unplugged" : "scan/device-unplugged"
        case ZelManager.DeviceNotResponding:
            return "error/device-not-responding"
        case ZelManager.FileSystemUnreadable:
            return "scan/file-system-unreadable"
        default:
            return "error/unknown-error"
        }
    }

    function progressText() {
        switch (taskState) {
        case "SUCCESS":
            return frame.zelTr(qsTr("Files scan complete, populating data..."))
        case "WARNING":
            return frame.zelTr(qsTr("Files scan partially complete (%1)")).arg(util.roundProgress(zelManager.progress))
        case "STOPPED":
            return frame.zelTr(qsTr("Scan stopped"))
        }
        if (stopping)
            return frame.zelTr(qsTr("Stopping scan..."))
        if (zelManager.progress < 0.01)
            return frame.zelTr(qsTr("Analyzing device..."))
        return frame.zelTr(qsTr("Looking for files (%1)")).arg(util.roundProgress(zelManager.progress))
    }

    function togglePause() {
        if (paused)
            zelManager.resumeTask()
        else
            zelManager.pauseTask(false)
        paused = !paused
    }

    // Ends the scan softly: what was found so far is shown.
    function showFiles() {
        stopping = true
        paused = false
        zelManager.stopScanTask()
    }

    function backToDrives() {
        zelManager.stopTask()
        page.pageChanged("screens/scan-recover/select-drive.qml")
    }

    onPageReady: {
        taskState = "PROGRESS"
        doNotRemoveState = zelManager.isRemovableDisk() ? 1 : 0
        scanListController.reset()
        zelManager.startTask(scanModel, zelManager.existPendingTask(zelManager.driveInfo, ZelManager.ScanType, scanModel))
    }

    onCloseEvent: {
        if (taskState === "PROGRESS")
            ask(actionSource.exit, "scan/exit")
    }

    onDialogResult: (action) => {
        const reason = actionSource.current
        actionSource.current = actionSource.none
        if (action === MainView.DialogResultSyncDevice)
            driveListModel.sync()
        switch (reason) {
        case actionSource.exit:
        case actionSource.stop:
        case actionSource.saveForLater:
            if (action !== MainView.DialogResultOk) {
                if (!paused)
                    zelManager.resumeTask()
                return
            }
            if (reason === actionSource.exit) {
                zelManager.stopTask()
                mainView.exitApp()
            } else if (reason === actionSource.stop) {
                backToDrives()
            } else {
                savingForLater = true
                frame.showDialog("home/loading")
                zelManager.pauseTask(true)
                zelManager.saveForLater()
            }
            break
        case actionSource.lowSystemResources:
            if (action === MainView.DialogResultOk) {
                zelManager.resumeTask()
                paused = false
            } else {
                backToDrives()
            }
            break
        case actionSource.fileSystemUnreadable:
            if (action === MainView.DialogResultStartAdvancedScan) {
                scanModel.mode = ScanModel.Advanced
                page.pageChanged("screens/scan-recover/scan-mode.qml")
            } else {
                backToDrives()
            }
            break
        case actionSource.taskError:
            backToDrives()
            break
        }
    }

    Connections {
        target: zelManager

        function onTaskFinished(code) {
            if (page.taskState !== "PROGRESS")
                return
            scanModel.scanPendingProgress = zelManager.progress
            page.doNotRemoveState = zelManager.isRemovableDisk() && zelManager.syncDevice() ? 2 : 0
            if (code === ZelManager.NoneError) {
                if (page.savingForLater)
                    return
                page.taskState = zelManager.progress >= 1 ? "SUCCESS" : "WARNING"
                toFiles.start()
                return
            }
            page.taskState = "STOPPED"
            page.openDialog(code === ZelManager.FileSystemUnreadable ? actionSource.fileSystemUnreadable
                                                                     : actionSource.taskError,
                            page.errorDialog(code))
        }

        function onSmartNotCandidate() {
            page.smartNotCandidate = true
        }

        function onLowSystemResources() {
            if (page.taskState === "PROGRESS")
                page.ask(actionSource.lowSystemResources, "scan/low-system-resources")
        }

        function onSaveForLaterFinished() {
            if (!page.savingForLater)
                return
            frame.hideDialog()
            page.pageChanged("screens/home.qml")
        }
    }

    // The found files are shown two seconds after the scan's end.
    Timer {
        id: toFiles

        objectName: "toFilesTimer"
        interval: 2000
        onTriggered: page.pageChanged("screens/scan-recover/select-files.qml")
    }

    Column {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 18

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            Text {
                id: count

                objectName: "filesFound"
                text: util.formatItemsNumber(scanModel.filesFound)
                color: appPalette.text
                font { family: "Lato"; pixelSize: 40; weight: Font.Bold }
            }

            Text {
                anchors.baseline: count.baseline
                text: frame.zelTr(qsTr("files found"))
                color: appPalette.textGray
                font { family: "Lato"; pixelSize: 18 }
            }
        }

        ProgressBar {
            objectName: "progressBar"
            width: parent.width
            value: zelManager.progress
            text: page.progressText()
        }

        Text {
            objectName: "remainingTime"
            visible: page.taskState === "PROGRESS" && !page.stopping
            text: page.paused ? frame.zelTr(qsTr("Paused"))
                              : util.formatTime(zelManager.remainingTime, Util.RemainingTimeFormat)
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }

        Text {
            objectName: "smartNotCandidate"
            width: parent.width
            visible: page.smartNotCandidate
            text: frame.zelTr(qsTr("Smart scan will not be useful on this device, running full Advanced scan"))
            wrapMode: Text.WordWrap
            color: Colors.warning
            font { family: "Lato"; pixelSize: 14 }
        }
    }

    navigation: Item {
        height: 40
        visible: page.taskState === "PROGRESS" && !page.stopping

        TextButton {
            anchors.left: parent.left
            objectName: "stop"
            text: frame.zelTr(qsTr("STOP"))
            onClicked: page.ask(actionSource.stop, "scan/stop")
        }

        Row {
            anchors.right: parent.right
            visible: page.advanced
            spacing: 10

            TextButton {
                objectName: "saveForLater"
                text: frame.zelTr(qsTr("SAVE FOR LATER"))
                onClicked: page.ask(actionSource.saveForLater, "scan/save-for-later")
            }

            TextButton {
                objectName: "pause"
                text: page.paused ? frame.zelTr(qsTr("RESUME")) : frame.zelTr(qsTr("PAUSE"))
                onClicked: page.togglePause()
            }

            TextButton {
                objectName: "showFiles"
                primary: true
                text: frame.zelTr(qsTr("SHOW FILES"))
                onClicked: page.showFiles()
            }
        }
    }
}
