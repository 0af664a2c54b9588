import QtQuick
import QtTest
import Models 1.0

// The drive test flow in the window frame: select drive, select type,
// testing, the verdict and the dialogs of each outcome. The task manager,
// the drive list and the report are stand-ins; the test model is the real one.
Item {
    id: root

    width: 1020
    height: 724

    QtObject {
        id: zelManager

        signal taskFinished(int code)

        property bool taskRunning: false
        property real progress: 0
        property int elapsedTime: 0
        property int remainingTime: 0
        property var driveInfo: null
        property string driveDescription: "Test disk - SN1"
        property bool removable: false
        property bool syncs: true
        property var calls: []

        function reset() {
            calls.push("reset")
            driveInfo = null
        }
        function setCurrentModel(model) {
            calls.push(model === testModel ? "setCurrentModel testModel" : "setCurrentModel")
        }
        function startTask(model) {
            calls.push(model === testModel ? "startTask testModel" : "startTask")
        }
        function stopTask() {
            calls.push("stopTask")
        }
        function isRemovableDisk() {
            return removable
        }
        function syncDevice() {
            calls.push("syncDevice")
            return syncs
        }
        function existPendingTask() {
            return false
        }
    }

    QtObject {
        id: driveListModel

        property var driveList: []
        property int currentIndex: -1
        property int currentGroup: -1
        readonly property var currentDrive: currentIndex >= 0 && currentIndex < driveList.length ? driveList[currentIndex] : null
        property int lastDrive: -1
        property var smartDetection: []

        function setSmartDetection(on) {
            smartDetection.push(on)
        }
        function hasDrive(drive) {
            return drive !== null && driveList.includes(drive)
        }
        function reset() {
            currentIndex = -1
        }
    }

    QtObject {
        id: testReportListModel

        property int preFailCount: 0
        property int lifeSpanCount: 0
        property int status: -1
        property string statusMsg
        property var finishedDate
        property var testReportList: []
        property string model: "Test disk"
        property string serial: "SN1"
        property string size: "1.00 GB"
        property int prepared: 0
        property var drives: []

        function setDrive(drive) {
            drives.push(drive)
        }
        function setFinishedDate(date) {
            finishedDate = date
        }
        function prepareTestInfo() {
            prepared++
        }
    }

    TestCase {
        id: test

        name: "TestFlow"
        when: windowShown

        property var frame

        function init() {
            zelManager.calls = []
            zelManager.driveInfo = null
            zelManager.removable = false
            zelManager.syncs = true
            zelManager.elapsedTime = 0
            driveListModel.driveList = [driveFactory.drive({ disk: "Test disk", smartAvailable: true })]
            driveListModel.currentIndex = -1
            driveListModel.smartDetection = []
            testReportListModel.preFailCount = 0
            testReportListModel.lifeSpanCount = 0
            testReportListModel.status = -1
            testReportListModel.statusMsg = ""
            testReportListModel.prepared = 0
            testReportListModel.drives = []
            testModel.reset()
            const component = Qt.createComponent("qrc:/qml/MainWindow.qml")
            compare(component.status, Component.Ready, component.errorString())
            frame = createTemporaryObject(component, root, { width: root.width, height: root.height })
        }

        function body() {
            return findChild(frame, "body")
        }

        function dialog() {
            return String(findChild(frame, "dialogLoader").source).replace(/^qrc:\/qml\/popup\//, "").replace(/\.qml$/, "")
        }

        function answer(action) {
            findChild(frame, "dialogLoader").item.finished(action)
        }

        function goTo(page) {
            frame.changePage(page)
            waitForPage(page)
        }

        // The page is shown and ready.
        function waitForPage(page) {
            tryCompare(body(), "source", "qrc:/qml/" + page)
            tryVerify(() => frame.page.previousPage !== "" && body().opacity === 1)
        }

        // On the testing page with the test running.
        function startTest() {
            goTo("screens/test-drive/testing-drive.qml")
            tryVerify(() => zelManager.calls.includes("startTask testModel"))
        }

        function click(name) {
            const item = findChild(frame.page, name)
            verify(item, name)
            verify(item.visible && item.enabled, name)
            mouseClick(item)
        }

        // From Home to a running test: the drive, then the type.
        function test_flow() {
            zelManager.calls = []
            click("screens/test-drive/select-drive.qml")
            waitForPage("screens/test-drive/select-drive.qml")
            compare(zelManager.calls, ["reset", "setCurrentModel testModel"])
            compare(driveListModel.smartDetection, [true])
            verify(!findChild(frame.page, "next").enabled)

            click("drive0")
            click("next")
            waitForPage("screens/test-drive/select-type.qml")
            compare(zelManager.driveInfo, driveListModel.driveList[0])
            compare(testModel.type, TestModel.Short)
            verify(findChild(frame.page, "type" + TestModel.Short).checked)
            click("type" + TestModel.Long)
            compare(testModel.type, TestModel.Long)
            compare(findChild(frame.page, "next").text, "TEST")

            click("next")
            waitForPage("screens/test-drive/testing-drive.qml")
            tryVerify(() => zelManager.calls.includes("startTask testModel"))
            compare(testModel.type, TestModel.Long)
        }

        // The chosen disk goes away while the type is chosen.
        function test_driveGoneBeforeTheTest() {
            zelManager.driveInfo = driveListModel.driveList[0]
            goTo("screens/test-drive/select-type.qml")
            driveListModel.driveList = []
            compare(dialog(), "test/device-unplugged")
            answer(MainView.DialogResultOk)
            waitForPage("screens/test-drive/select-drive.qml")
        }

        function test_verdict_data() {
            const attention = "Your device may be exceeding the useful life period. It’s recommended to test it more often to monitor any changes."
            const fail = "Your device may fail in the nearest future. It’s stronglly recommended to backup your data."
            return [
                { tag: "passed", info: TestModel.StatusNone, verdict: "PASSED", status: TestReportListModel.Ok, reason: "", advice: "", message: "" },
                { tag: "one life-span failure", info: TestModel.StatusNone, lifeSpan: 1, verdict: "Attention", status: TestReportListModel.Attention,
                  reason: "1 life-span attribute failed.", advice: attention, message: "" },
                { tag: "pre-fail failure", info: TestModel.StatusNone, preFail: 1, verdict: "Failed", status: TestReportListModel.Fail,
                  reason: "1 pre-fail attribute failed.", advice: fail, message: "" },
                { tag: "pre-fail before life-span", info: TestModel.StatusNone, preFail: 2, lifeSpan: 1, verdict: "Failed", status: TestReportListModel.Fail,
                  reason: "2 pre-fail and 1 life-span attributes failed.", advice: fail, message: "" },
                { tag: "electrical", info: TestModel.StatusElectricalElementFail, verdict: "Attention", status: TestReportListModel.Attention,
                  reason: "An eletrical attibute failed. ", advice: attention, message: "An eletrical attibute failed." },
                { tag: "read", info: TestModel.StatusReadElementFail, lifeSpan: 2, verdict: "Attention", status: TestReportListModel.Attention,
                  reason: "A read attribute failed. 2 life-span attributes failed.", advice: attention, message: "A read attribute failed." },
                { tag: "unknown", info: TestModel.StatusUnknown, verdict: "Attention", status: TestReportListModel.Attention,
                  reason: "Something happened and the device hasn't returned a status. ", advice: attention,
                  message: "Something happened and the device hasn't returned a status." },
                { tag: "unknown element", info: TestModel.StatusUnknownElementFail, verdict: "Attention", status: TestReportListModel.Attention,
                  reason: "An unknown attribute failed. ", advice: attention, message: "An unknown attribute failed." },
                { tag: "servo", info: TestModel.StatusServoFail, verdict: "Failed", status: TestReportListModel.Fail,
                  reason: "The servo (and/or seek) attibute failed. ", advice: fail, message: "The servo (and/or seek) attibute failed." },
                { tag: "handling damage", info: TestModel.StatusDiskDamage, preFail: 1, verdict: "Failed", status: TestReportListModel.Fail,
                  reason: "An attribute failed and the device is suspected of having handling damage. 1 pre-fail attribute failed.", advice: fail,
                  message: "An attribute failed and the device is suspected of having handling damage." },
                { tag: "aborted by disk", info: TestModel.StatusAbortedByDisk, dialog: "test/aborted", message: "Aborted by your disk" },
                { tag: "timeout", info: TestModel.StatusAbortedByTimeOut, dialog: "test/aborted", message: "Aborted by timeout" },
                { tag: "not accessible", info: TestModel.StatusDiskNotAccessible, dialog: "test/aborted", message: "Disk not accessible" },
                { tag: "fatal", info: TestModel.StatusFatalError, dialog: "test/aborted",
                  message: "A fatal error or unknown test error and the test was unable to complete" },
                { tag: "stopped by the user", info: TestModel.StatusAbortedByUser, dialog: "", message: "" },
                { tag: "no such status", info: 99, dialog: "error/unknown-error", message: "" }
            ]
        }

        // A finished test: the report is dated and filled, its status and
        // message set, and the page shows the verdict or opens the dialog.
        function test_verdict(data) {
            startTest()
            testReportListModel.preFailCount = data.preFail || 0
            testReportListModel.lifeSpanCount = data.lifeSpan || 0
            testModel.testStatusChanged(TestModel.TestPass, data.info)
            zelManager.taskFinished(ZelManager.NoneError)

            compare(testReportListModel.prepared, 1)
            verify(testReportListModel.finishedDate instanceof Date)
            compare(testReportListModel.statusMsg, data.message)
            compare(findChild(frame.page, "progressArea").visible, false)
            if (data.verdict !== undefined) {
                compare(dialog(), "")
                compare(testReportListModel.status, data.status)
                compare(findChild(frame.page, "verdict").text, data.verdict)
                compare(findChild(frame.page, "reason").text, data.reason)
                compare(findChild(frame.page, "advice").text, data.advice)
                compare(findChild(frame.page, "advice").visible, data.advice !== "")
            } else {
                compare(dialog(), data.dialog)
                compare(testReportListModel.status, -1)
            }
            verify(findChild(frame.page, "finish").visible)
            verify(!findChild(frame.page, "stop").visible)

            // The report names the verdict, and none without one.
            frame.hideDialog()
            click("viewReport")
            compare(dialog(), "test/test-result")
            compare(frame.dialogUserData(), data.verdict !== undefined ? data.verdict : "")
        }

        function test_taskError_data() {
            return [
                { tag: "open", code: ZelManager.DeviceOpenError, dialog: "error/volume-not-accessible" },
                { tag: "removed", code: ZelManager.DeviceRemoved, dialog: "test/device-unplugged" },
                { tag: "not responding", code: ZelManager.DeviceNotResponding, dialog: "error/device-not-responding" },
                { tag: "unknown", code: ZelManager.UnknownError, dialog: "error/unknown-error" },
                { tag: "refused", code: ZelManager.InvalidArgument, dialog: "error/unknown-error" }
            ]
        }

        // A test that fails to run: no report, the model reset, and OK leads
        // back to the drive selection.
        function test_taskError(data) {
            startTest()
            testModel.type = TestModel.Long
            zelManager.taskFinished(data.code)
            compare(dialog(), data.dialog)
            compare(testReportListModel.prepared, 0)
            compare(testModel.type, TestModel.Short)
            answer(MainView.DialogResultOk)
            waitForPage("screens/test-drive/select-drive.qml")
        }

        // Only the first finish of a run counts.
        function test_oneFinish() {
            startTest()
            zelManager.taskFinished(ZelManager.NoneError)
            zelManager.taskFinished(ZelManager.DeviceRemoved)
            compare(testReportListModel.prepared, 1)
            compare(dialog(), "")
        }

        // STOP asks first; OK stops the task and goes home, Cancel goes on.
        function test_stop() {
            startTest()
            click("stop")
            compare(dialog(), "test/stop")
            answer(MainView.DialogResultCancel)
            verify(!zelManager.calls.includes("stopTask"))
            click("stop")
            answer(MainView.DialogResultOk)
            compare(zelManager.calls.filter(call => call === "stopTask").length, 1)
            waitForPage("screens/home.qml")
            // The page left turned S.M.A.R.T. detection off.
            compare(driveListModel.smartDetection, [false])
        }

        // Closing the window asks while the test runs; once finished it does not.
        function test_closeWhileTesting() {
            startTest()
            mainView.closeRequested()
            compare(dialog(), "test/exit")
            answer(MainView.DialogResultCancel)
            verify(!zelManager.calls.includes("stopTask"))
            verify(!frame.page.exitOnClose)
            zelManager.taskFinished(ZelManager.NoneError)
            verify(frame.page.exitOnClose)
        }

        // The report follows the disk while the test runs, not once it has a verdict.
        function test_reportDrive() {
            zelManager.driveInfo = driveListModel.driveList[0]
            startTest()
            testModel.testStatusChanged(TestModel.TestRunning, TestModel.StatusNone)
            testModel.testStatusChanged(TestModel.TestPass, TestModel.StatusNone)
            testModel.testStatusChanged(TestModel.TestAborted, TestModel.StatusAbortedByDisk)
            compare(testReportListModel.drives, [zelManager.driveInfo, zelManager.driveInfo])
        }

        function test_removalState_data() {
            return [
                { tag: "fixed disk", removable: false, syncs: true, running: 0, finished: 0, synced: false },
                { tag: "removable, synced", removable: true, syncs: true, running: 1, finished: 2, synced: true },
                { tag: "removable, sync failed", removable: true, syncs: false, running: 1, finished: 0, synced: true },
                { tag: "removable, not responding", code: ZelManager.DeviceNotResponding, removable: true, syncs: true, running: 1, finished: 2, synced: true },
                { tag: "removable, unplugged", code: ZelManager.DeviceRemoved, removable: true, syncs: true, running: 1, finished: 0, synced: false }
            ]
        }

        // A removable disk may not be removed while tested, and only after
        // its buffers were written out once the test ended; an unplugged one
        // is not there to remove.
        function test_removalState(data) {
            zelManager.removable = data.removable
            zelManager.syncs = data.syncs
            startTest()
            compare(frame.page.doNotRemoveState, data.running)
            zelManager.taskFinished(data.code !== undefined ? data.code : ZelManager.NoneError)
            compare(frame.page.doNotRemoveState, data.finished)
            compare(zelManager.calls.includes("syncDevice"), data.synced)
        }

        // The bar's text and the time left: the drive's estimate until time
        // runs, then the manager's.
        function test_progressTexts() {
            startTest()
            zelManager.progress = 0.256
            compare(findChild(frame.page, "progressBar").text, "Testing device (25%)")
            const remaining = findChild(frame.page, "remainingTime")
            compare(remaining.text, util.formatTime(testModel.estimatedTime(testModel.type), Util.RemainingTimeFormat))
            zelManager.remainingTime = 3700
            zelManager.elapsedTime = 5
            compare(remaining.text, "about 1 h 1 min ")
            zelManager.progress = 0
        }

        // Every dialog of the group opens and answers.
        function test_dialogs_data() {
            return ["test/exit", "test/stop", "test/aborted", "test/device-unplugged",
                    "test/device-connection-lost", "test/test-result"].map(id => ({ tag: id, id: id }))
        }

        function test_dialogs(data) {
            frame.showDialog(data.id)
            compare(dialog(), data.id)
            answer(MainView.DialogResultCancel)
            compare(dialog(), "")
        }
    }
}
