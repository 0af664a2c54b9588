import QtQuick
import Models 1.0
import "../../colors.js" as Colors
import "../../widgets"

// Last step of a recovery: the selected files are copied to the chosen
// folder; then the outcome, the list of recovered files and its export.
BasePage {
    id: page

    // PROGRESS, SUCCESS, WARNING or STOPPED; leaves PROGRESS only when the
    // task finishes.
    property string taskState: "PROGRESS"
    // No file manager took the folder: the page says where the files are.
    property bool folderNotOpened: false

    title: frame.zelTr(qsTr("Recovering files"))
    subtitle: zelManager.driveDescription
    totalPages: 6
    currentPage: 6
    exitOnClose: taskState !== "PROGRESS"

    // Why the dialog now showing was opened.
    QtObject {
        id: actionSource

        readonly property int none: 0
        readonly property int exit: 1
        readonly property int stop: 2
        readonly property int deviceError: 3
        readonly property int targetError: 4
        readonly property int exportResult: 5
        property int current: none
        // The background job the page waits for.
        property int job: none
    }

    function openDialog(reason, source) {
        actionSource.current = reason
        frame.showDialog(source)
    }

    // The dialog for a failed recovery, and whether it is about the target
    // (back to the folder choice) or the scanned device (back to the drives).
    function errorDialog(code) {
        switch (code) {
        case ZelManager.DeviceOpenError:
            return { source: "error/volume-not-accessible", reason: actionSource.deviceError }
        case ZelManager.DeviceRemoved:
            return { source: "error/device-unplugged", reason: actionSource.deviceError }
        case ZelManager.DeviceNotResponding:
            return { source: "error/device-not-responding", reason: actionSource.deviceError }
        case ZelManager.DeviceNoFreeSpace:
            return { source: "recover/not-enough-space", reason: actionSource.targetError }
        case ZelManager.DeviceNoWriteAccess:
        case ZelManager.TargetVolumeRemoved:
            return { source: "recover/target-path-not-available", reason: actionSource.targetError }
        default:
            return { source: "error/unknown-error", reason: actionSource.deviceError }
        }
    }

    function progressText() {
        if (taskState === "PROGRESS")
            return frame.zelTr(qsTr("Recovering files (%1)")).arg(util.roundProgress(zelManager.progress))
        if (taskState === "WARNING")
            return frame.zelTr(qsTr("Files have been recovered with some flaws"))
        if (taskState === "STOPPED")
            return frame.zelTr(qsTr("Recovery stopped"))
        return frame.zelTr(qsTr("Files have been recovered successfully"))
    }

    onPageReady: {
        taskState = "PROGRESS"
        folderNotOpened = false
        doNotRemoveState = zelManager.isRemovableDisk() ? 1 : 0
        recoverModel.totalSelectedFiles = scanListController.filesSelected
        zelManager.startTask(recoverModel, zelManager.existPendingTask(zelManager.driveInfo, ZelManager.ScanType, scanModel))
    }

    onCloseEvent: {
        if (taskState === "PROGRESS")
            openDialog(actionSource.exit, "recover/exit")
    }

    onDialogResult: (action) => {
        const reason = actionSource.current
        actionSource.current = actionSource.none
        switch (reason) {
        case actionSource.exit:
            if (action !== MainView.DialogResultOk)
                return
            // The program ends once the saved recovery is gone.
            zelManager.stopTask()
            actionSource.job = actionSource.exit
            frame.showDialog("home/loading")
            zelManager.discardPending(zelManager.driveInfo, recoverModel)
            break
        case actionSource.stop:
            if (action === MainView.DialogResultOk && taskState === "PROGRESS") {
                taskState = "STOPPED"
                zelManager.stopTask()
            }
            break
        case actionSource.deviceError:
            page.pageChanged("screens/scan-recover/select-drive.qml")
            break
        case actionSource.targetError:
            page.pageChanged("screens/scan-recover/select-directory.qml")
            break
        case actionSource.exportResult:
            if (action !== MainView.DialogResultOk)
                return
            actionSource.job = actionSource.exportResult
            frame.showDialog("home/loading")
            zelManager.exportRecoverResult()
            break
        }
    }

    Connections {
        target: zelManager

        function onTaskFinished(code) {
            if (page.taskState !== "PROGRESS")
                return
            recoverModel.pendingProgress = zelManager.progress
            page.doNotRemoveState = zelManager.isRemovableDisk() && zelManager.syncDevice() ? 2 : 0
            if (code === ZelManager.NoneError) {
                page.taskState = recoverModel.recoveredFiles === recoverModel.totalSelectedFiles ? "SUCCESS" : "WARNING"
                return
            }
            page.taskState = "STOPPED"
            const error = page.errorDialog(code)
            page.openDialog(error.reason, error.source)
        }

        function onDiscardFinished() {
            if (actionSource.job !== actionSource.exit)
                return
            actionSource.job = actionSource.none
            mainView.exitApp()
        }

        function onExportRecoverResultFinished(exportStatus) {
            if (actionSource.job !== actionSource.exportResult)
                return
            actionSource.job = actionSource.none
            frame.hideDialog()
            frame.showDialog(exportStatus ? "recover/export-recover-result-ok" : "recover/export-recover-result-error")
        }
    }

    Column {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 18

        Text {
            objectName: "recoveredCount"
            anchors.horizontalCenter: parent.horizontalCenter
            text: frame.zelTr(qsTr("Recovering %1/%2 file%3"))
                    .arg(util.formatItemsNumber(recoverModel.recoveredFiles))
                    .arg(util.formatItemsNumber(recoverModel.totalSelectedFiles))
                    .arg(recoverModel.totalSelectedFiles === 1 ? "" : "s")
            color: appPalette.text
            font { family: "Lato"; pixelSize: 28; weight: Font.Bold }
        }

        ProgressBar {
            objectName: "progressBar"
            width: parent.width
            value: page.taskState === "PROGRESS" ? zelManager.progress : 1
            text: page.progressText()
        }

        Text {
            objectName: "remainingTime"
            visible: page.taskState === "PROGRESS"
            text: util.formatTime(zelManager.remainingTime, Util.RemainingTimeFormat)
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }

        Text {
            objectName: "targetDir"
            width: parent.width
            visible: page.taskState !== "PROGRESS"
            text: page.folderNotOpened
                  ? frame.zelTr(qsTr("The folder could not be opened here. The recovered files are in %1")).arg(recoverModel.outputDir)
                  : frame.zelTr(qsTr("Saved in %1")).arg(recoverModel.outputDir)
            wrapMode: Text.WrapAnywhere
            color: page.folderNotOpened ? Colors.warning : appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }

        Text {
            objectName: "fileList"
            visible: page.taskState !== "PROGRESS"
            text: frame.zelTr(qsTr("Recovered files list"))
            color: Colors.accent
            font { family: "Lato"; pixelSize: 14; underline: true }

            TapHandler {
                onTapped: frame.showDialog("recover/file-list")
            }
        }
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.right: parent.right
            objectName: "stop"
            visible: page.taskState === "PROGRESS"
            text: frame.zelTr(qsTr("STOP"))
            onClicked: page.openDialog(actionSource.stop, "recover/stop")
        }

        Row {
            anchors.left: parent.left
            visible: page.taskState !== "PROGRESS"
            spacing: 10

            TextButton {
                objectName: "export"
                text: frame.zelTr(qsTr("EXPORT"))
                onClicked: page.openDialog(actionSource.exportResult, "recover/export-recover-result")
            }

            TextButton {
                objectName: "openFolder"
                text: frame.zelTr(qsTr("OPEN FOLDER"))
                onClicked: page.folderNotOpened = !recoverModel.openTargetDir()
            }
        }

        Row {
            anchors.right: parent.right
            visible: page.taskState !== "PROGRESS"
            spacing: 10

            TextButton {
                objectName: "recoverMore"
                text: frame.zelTr(qsTr("RECOVER MORE FILES"))
                onClicked: page.pageChanged("screens/scan-recover/select-files.qml")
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
