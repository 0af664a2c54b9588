import QtQuick
import Models 1.0
import "../../widgets"

// The running erase: its passes or items and its progress. It can be saved
// for later or stopped; its end leads to the result page, which reads the
// outcome from eraseModel.statusMessage.
BasePage {
    id: page

    // PROGRESS until the task finishes; SAVED once it is being saved for
    // later, when a finish changes nothing (the saved erase stays).
    property string taskState: "PROGRESS"
    property bool stoppedByUser: false
    readonly property bool advanced: eraseModel.mode === EraseModel.Advanced
    readonly property string deviceWord: zelManager.driveInfo && zelManager.driveInfo.isPartition()
                                         ? frame.zelTr(qsTr("volume")) : frame.zelTr(qsTr("device"))

    title: frame.zelTr(qsTr("Erasing"))
    subtitle: zelManager.driveDescription
    totalPages: 6 + eraseModel.mode
    currentPage: 5 + eraseModel.mode
    exitOnClose: taskState !== "PROGRESS"

    QtObject {
        id: actionSource

        readonly property int none: 0
        readonly property int exit: 1
        readonly property int stop: 2
        readonly property int saveForLater: 3
        readonly property int taskError: 4
        property int current: none
    }

    function openDialog(reason, source) {
        actionSource.current = reason
        frame.showDialog(source)
    }

    function errorDialog(code) {
        switch (code) {
        case ZelManager.DeviceOpenError:
            return "error/volume-not-accessible"
        case ZelManager.DeviceRemoved:
            return "erase/device-unplugged"
        case ZelManager.DeviceNotResponding:
            return "error/device-not-responding"
        default:
            return "error/unknown-error"
        }
    }

    // What the pass writes: the custom pattern's text for a custom pass.
    function methodText() {
        return eraseModel.pattern === EraseModel.Customized && eraseModel.customPassType === EraseCustomPass.Custom
                ? eraseModel.customPassPattern : eraseModel.currentMethod
    }

    function resultText(code) {
        const drive = zelManager.driveDescription
        if (code !== ZelManager.NoneError)
            return frame.zelTr(qsTr("%1 has been erased with some flaws.")).arg(drive)
        if (stoppedByUser)
            return frame.zelTr(qsTr("%1 erase was stopped by user")).arg(drive)
        if (zelManager.progress < 1)
            return frame.zelTr(qsTr("Erase partially complete (%1)")).arg(util.roundProgress(zelManager.progress))
        if (!advanced)
            return frame.zelTr(qsTr("%1 was successfully erased")).arg(drive)
        const total = eraseModel.totalItems()
        return frame.zelTr(qsTr("%1/%2 %3 successfully erased")).arg(total).arg(total)
                .arg(total === 1 ? frame.zelTr(qsTr("item")) : frame.zelTr(qsTr("items")))
    }

    function finish(code) {
        taskState = code === ZelManager.NoneError && zelManager.progress >= 1 ? "SUCCESS" : "WARNING"
        eraseModel.statusMessage = resultText(code)
        zelManager.discardPending(zelManager.driveInfo, eraseModel)
        page.pageChanged("screens/erase-drive/erase-result.qml")
    }

    onPageReady: {
        taskState = "PROGRESS"
        stoppedByUser = false
        doNotRemoveState = zelManager.isRemovableDisk() ? 1 : 0
        zelManager.startTask(eraseModel, zelManager.existPendingTask(zelManager.driveInfo, ZelManager.EraseType, eraseModel))
    }

    onCloseEvent: {
        if (taskState === "PROGRESS")
            openDialog(actionSource.exit, "erase/exit")
    }

    onDialogResult: (action) => {
        const reason = actionSource.current
        actionSource.current = actionSource.none
        if (reason === actionSource.taskError) {
            page.pageChanged("screens/erase-drive/select-drive.qml")
            return
        }
        if (action !== MainView.DialogResultOk || taskState !== "PROGRESS")
            return
        switch (reason) {
        case actionSource.stop:
            stoppedByUser = true
            zelManager.stopTask()
            break
        case actionSource.saveForLater:
            taskState = "SAVED"
            zelManager.pauseTask(true)
            break
        case actionSource.exit:
            stoppedByUser = true
            zelManager.stopTask()
            mainView.exitApp()
            break
        }
    }

    Connections {
        target: zelManager

        // Home once the erase is saved; a save that failed is told.
        function onSaveForLaterFinished(saved) {
            if (page.taskState !== "SAVED")
                return
            if (saved) {
                page.pageChanged("screens/home.qml")
                return
            }
            page.taskState = "STOPPED"
            page.openDialog(actionSource.taskError, "error/unknown-error")
        }

        function onTaskFinished(code) {
            if (page.taskState !== "PROGRESS")
                return
            page.doNotRemoveState = zelManager.isRemovableDisk() && zelManager.syncDevice() ? 2 : 0
            // A file erase that went over every item but could not do all of
            // them ends with some flaws.
            const flawed = code === ZelManager.UnknownError && page.advanced && zelManager.progress >= 1
            if (code === ZelManager.NoneError || flawed) {
                page.finish(code)
                return
            }
            page.taskState = "STOPPED"
            page.openDialog(actionSource.taskError, page.errorDialog(code))
        }
    }

    Column {
        objectName: "progressArea"
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 12

        Text {
            objectName: "status"
            width: parent.width
            text: page.advanced ? eraseModel.statusMessage
                                : eraseModel.statusMessage + frame.zelTr(qsTr("Filling the %1 with %2 (%3)"))
                                  .arg(page.deviceWord).arg(page.methodText())
                                  .arg(util.partialProgress(zelManager.progress, eraseModel.totalPasses))
            elide: Text.ElideRight
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }

        ProgressBar {
            objectName: "progressBar"
            width: parent.width
            value: zelManager.progress
            text: page.advanced ? frame.zelTr(qsTr("Erasing files (%1)")).arg(util.roundProgress(zelManager.progress))
                                : frame.zelTr(qsTr("Erasing %1 (%2)")).arg(page.deviceWord).arg(util.roundProgress(zelManager.progress))
        }

        Text {
            objectName: "remainingTime"
            text: util.formatTime(zelManager.remainingTime, Util.RemainingTimeFormat)
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }
    }

    navigation: Item {
        height: 40

        Row {
            anchors.right: parent.right
            visible: page.taskState === "PROGRESS"
            spacing: 10

            TextButton {
                objectName: "saveForLater"
                text: frame.zelTr(qsTr("SAVE FOR LATER"))
                onClicked: page.openDialog(actionSource.saveForLater, "erase/save-for-later")
            }

            TextButton {
                objectName: "stop"
                text: frame.zelTr(qsTr("STOP"))
                onClicked: page.openDialog(actionSource.stop, "erase/stop")
            }
        }
    }
}
