import QtQuick
import Models 1.0
import "../../colors.js" as Colors
import "../../widgets"

// Last step of the drive test: runs the self-test, then shows the verdict
// drawn from the drive's answer and its attributes.
BasePage {
    id: page

    // PROGRESS, SUCCESS, ATTENTION, FAIL or STOPPED; leaves PROGRESS only
    // when the task finishes.
    property string taskState: "PROGRESS"
    property string verdictReason
    property string verdictAdvice

    title: frame.zelTr(qsTr("Testing device"))
    subtitle: zelManager.driveDescription
    totalPages: 3
    currentPage: 3
    exitOnClose: taskState !== "PROGRESS"

    // Why the dialog now showing was opened.
    QtObject {
        id: actionSource

        readonly property int none: 0
        readonly property int exit: 1
        readonly property int stop: 2
        readonly property int taskError: 3
        readonly property int aborted: 4
        readonly property int report: 5
        property int current: none
    }

    // The text of a self-test's status message.
    function statusText(statusInfo) {
        switch (statusInfo) {
        case TestModel.StatusAbortedByDisk:
            return frame.zelTr(qsTr("Aborted by your disk"))
        case TestModel.StatusAbortedByTimeOut:
            return frame.zelTr(qsTr("Aborted by timeout"))
        case TestModel.StatusUnknownElementFail:
            return frame.zelTr(qsTr("An unknown attribute failed."))
        case TestModel.StatusElectricalElementFail:
            return frame.zelTr(qsTr("An eletrical attibute failed."))
        case TestModel.StatusServoFail:
            return frame.zelTr(qsTr("The servo (and/or seek) attibute failed."))
        case TestModel.StatusReadElementFail:
            return frame.zelTr(qsTr("A read attribute failed."))
        case TestModel.StatusDiskDamage:
            return frame.zelTr(qsTr("An attribute failed and the device is suspected of having handling damage."))
        case TestModel.StatusDiskNotAccessible:
            return frame.zelTr(qsTr("Disk not accessible"))
        case TestModel.StatusUnknown:
            return frame.zelTr(qsTr("Something happened and the device hasn't returned a status."))
        case TestModel.StatusFatalError:
            return frame.zelTr(qsTr("A fatal error or unknown test error and the test was unable to complete"))
        default:
            return ""
        }
    }

    // What a finished self-test means: "ok", "attention" or "fail" (a
    // verdict), "aborted" (the test could not complete), "user" (stopped
    // here) or "unknown".
    function verdictFor(statusInfo, preFailCount, lifeSpanCount) {
        switch (statusInfo) {
        case TestModel.StatusNone:
            return preFailCount > 0 ? "fail" : lifeSpanCount > 0 ? "attention" : "ok"
        case TestModel.StatusAbortedByDisk:
        case TestModel.StatusAbortedByTimeOut:
        case TestModel.StatusDiskNotAccessible:
        case TestModel.StatusFatalError:
            return "aborted"
        case TestModel.StatusAbortedByUser:
            return "user"
        case TestModel.StatusElectricalElementFail:
        case TestModel.StatusReadElementFail:
        case TestModel.StatusUnknown:
        case TestModel.StatusUnknownElementFail:
            return "attention"
        case TestModel.StatusDiskDamage:
        case TestModel.StatusServoFail:
            return "fail"
        default:
            return "unknown"
        }
    }

    function errorDialog(code) {
        switch (code) {
        case ZelManager.DeviceOpenError:
            return "error/volume-not-accessible"
        case ZelManager.DeviceRemoved:
            return "test/device-unplugged"
        case ZelManager.DeviceNotResponding:
            return "error/device-not-responding"
        default:
            return "error/unknown-error"
        }
    }

    function openDialog(reason, source, userData) {
        actionSource.current = reason
        frame.showDialog(source, userData)
    }

    function finishTest() {
        testReportListModel.setFinishedDate(new Date())
        testReportListModel.prepareTestInfo()
        const message = statusText(testModel.statusInfo)
        testReportListModel.statusMsg = message
        const preFail = testReportListModel.preFailCount
        const lifeSpan = testReportListModel.lifeSpanCount
        switch (verdictFor(testModel.statusInfo, preFail, lifeSpan)) {
        case "ok":
            testReportListModel.status = TestReportListModel.Ok
            taskState = "SUCCESS"
            break
        case "attention":
            testReportListModel.status = TestReportListModel.Attention
            verdictReason = testModel.completedAttentionInfo(message, lifeSpan)
            verdictAdvice = frame.zelTr(qsTr("Your device may be exceeding the useful life period. It’s recommended to test it more often to monitor any changes."))
            taskState = "ATTENTION"
            break
        case "fail":
            testReportListModel.status = TestReportListModel.Fail
            verdictReason = testModel.completedFailInfo(message, preFail, lifeSpan)
            verdictAdvice = frame.zelTr(qsTr("Your device may fail in the nearest future. It’s stronglly recommended to backup your data."))
            taskState = "FAIL"
            break
        case "aborted":
            verdictReason = message
            taskState = "STOPPED"
            openDialog(actionSource.aborted, "test/aborted")
            break
        case "user":
            taskState = "STOPPED"
            break
        default:
            taskState = "STOPPED"
            openDialog(actionSource.taskError, "error/unknown-error")
            break
        }
    }

    onPageReady: {
        taskState = "PROGRESS"
        verdictReason = ""
        verdictAdvice = ""
        doNotRemoveState = zelManager.isRemovableDisk() ? 1 : 0
        zelManager.startTask(testModel)
    }

    onPageLeaving: driveListModel.setSmartDetection(false)

    onCloseEvent: {
        if (taskState === "PROGRESS")
            openDialog(actionSource.exit, "test/exit")
    }

    onDialogResult: (action) => {
        const reason = actionSource.current
        actionSource.current = actionSource.none
        if (action !== MainView.DialogResultOk)
            return
        switch (reason) {
        case actionSource.stop:
            zelManager.stopTask()
            page.pageChanged("screens/home.qml")
            break
        case actionSource.exit:
            zelManager.stopTask()
            mainView.exitApp()
            break
        case actionSource.taskError:
            page.pageChanged("screens/test-drive/select-drive.qml")
            break
        }
    }

    Connections {
        target: zelManager

        function onTaskFinished(code) {
            if (page.taskState !== "PROGRESS")
                return
            // A disk still there may be removed once the system's buffers of
            // it are written out.
            page.doNotRemoveState = code !== ZelManager.DeviceRemoved && zelManager.isRemovableDisk()
                    && zelManager.syncDevice() ? 2 : 0
            if (code === ZelManager.NoneError) {
                page.finishTest()
                return
            }
            testModel.reset()
            page.taskState = "STOPPED"
            page.openDialog(actionSource.taskError, page.errorDialog(code))
        }
    }

    // The report follows the disk from the test's start.
    Connections {
        target: testModel

        function onStatusChanged() {
            const status = testModel.status
            if (status !== TestModel.TestPass && status !== TestModel.TestAttention && status !== TestModel.TestFail)
                testReportListModel.setDrive(zelManager.driveInfo)
        }
    }

    Column {
        objectName: "progressArea"
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        visible: page.taskState === "PROGRESS"
        spacing: 12

        ProgressBar {
            objectName: "progressBar"
            width: parent.width
            value: zelManager.progress
            text: frame.zelTr(qsTr("Testing device (%1)")).arg(util.roundProgress(zelManager.progress))
        }

        Text {
            objectName: "remainingTime"
            text: util.formatTime(zelManager.elapsedTime === 0 ? testModel.estimatedTime(testModel.type)
                                                                : zelManager.remainingTime,
                                  Util.RemainingTimeFormat)
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }
    }

    Column {
        objectName: "resultArea"
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        visible: page.taskState !== "PROGRESS"
        spacing: 14

        Row {
            visible: page.taskState !== "STOPPED"
            spacing: 10

            Text {
                text: frame.zelTr(qsTr("Device status:"))
                color: appPalette.text
                font { family: "Lato"; pixelSize: 24 }
            }

            Text {
                id: verdictText

                objectName: "verdict"
                text: page.taskState === "SUCCESS" ? frame.zelTr(qsTr("PASSED"))
                    : page.taskState === "ATTENTION" ? frame.zelTr(qsTr("Attention"))
                    : page.taskState === "FAIL" ? frame.zelTr(qsTr("Failed")) : ""
                color: page.taskState === "SUCCESS" ? Colors.accent
                     : page.taskState === "ATTENTION" ? Colors.warning : Colors.error
                font { family: "Lato"; pixelSize: 24; weight: Font.Bold }
            }
        }

        Text {
            objectName: "reason"
            width: parent.width
            visible: text !== ""
            text: page.verdictReason
            wrapMode: Text.WordWrap
            color: appPalette.text
            font { family: "Lato"; pixelSize: 16 }
        }

        Text {
            objectName: "advice"
            width: parent.width
            visible: text !== "" && (page.taskState === "ATTENTION" || page.taskState === "FAIL")
            text: page.verdictAdvice
            wrapMode: Text.WordWrap
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.right: parent.right
            objectName: "stop"
            visible: page.taskState === "PROGRESS"
            text: frame.zelTr(qsTr("STOP"))
            onClicked: page.openDialog(actionSource.stop, "test/stop")
        }

        Row {
            anchors.right: parent.right
            visible: page.taskState !== "PROGRESS"
            spacing: 10

            TextButton {
                objectName: "viewReport"
                text: frame.zelTr(qsTr("VIEW REPORT"))
                // The report names the verdict only when the test reached one.
                onClicked: page.openDialog(actionSource.report, "test/test-result",
                                           page.taskState !== "STOPPED" ? verdictText.text : "")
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
