import QtQuick
import QtTest
import Models 1.0

// The erase pages' decisions that need a saved erase or a task outcome the
// program cannot give here: resuming, starting over and discarding a saved
// erase, the finish of a save for later, and the end states. The task
// manager, the erase model and the drive list are stand-ins.
Item {
    id: root

    width: 1020
    height: 724

    QtObject {
        id: zelManager

        signal taskFinished(int code)
        signal discardFinished()
        signal saveForLaterFinished(bool saved)

        property bool taskRunning: false
        property real progress: 0
        property int elapsedTime: 0
        property int remainingTime: 0
        property var driveInfo: null
        property string driveDescription: "Test disk - SN1"
        property bool pending: false
        property var calls: []

        function reset() {
            calls.push("reset")
        }
        function setCurrentModel(model) {
        }
        function startTask(model, resume) {
            calls.push("startTask " + resume)
        }
        function stopTask() {
            calls.push("stopTask")
        }
        function pauseTask(save) {
            calls.push("pauseTask " + save)
        }
        function isRemovableDisk() {
            return false
        }
        function syncDevice() {
            return true
        }
        function existPendingTask(drive, kind, model) {
            return pending && kind === ZelManager.EraseType && model === eraseModel
        }
        function loadPendingInfo(drive, model) {
            calls.push("loadPendingInfo")
        }
        function discardPending(drive, model) {
            calls.push("discardPending")
        }
        function estimationTimeForErasing(drive, size, mode) {
            calls.push("estimationTimeForErasing")
            return 10
        }
    }

    QtObject {
        id: eraseModel

        property int mode: EraseModel.Standard
        property int pattern: EraseModel.ZeroFill
        property var customPasses: []
        property string customPassPattern: ""
        property int customPassType: 0
        property int estimationTime: 0
        property int totalPasses: 1
        property string currentMethod: "zeros"
        property string statusMessage: ""
        property real pendingProgress: 0.5
        property var pendingDate: new Date()
        property string patternCustomName: "Customize erase method"
        property string patternCustomDescription: "Choose the number of passes, pattern and sequence"

        function totalItems() {
            return 3
        }
        function patternName(pattern) {
            return "Method " + pattern
        }
        function patternDescription(pattern) {
            return ""
        }
        function pendingTasksMsg(mode) {
            return ""
        }
        function pendingTasksExtraMsg(mode) {
            return ""
        }
        function currentEraseInfo() {
            return "3 items on "
        }
        function filesTotalSize() {
            return 0
        }
    }

    QtObject {
        id: driveListModel

        property var driveList: []
        property int currentIndex: -1
        property int currentGroup: -1
        readonly property var currentDrive: currentIndex >= 0 && currentIndex < driveList.length ? driveList[currentIndex] : null
        property int lastDrive: -1
        property int syncs: 0

        function setSmartDetection(on) {
        }
        function hasDrive(drive) {
            return drive !== null && driveList.includes(drive)
        }
        function reset() {
            currentIndex = -1
        }
        function sync() {
            syncs++
        }
    }

    // Rows of no entry at all.
    ListModel {
        id: fileTreeModel

        signal updateChildrenFinished(bool aborted)
        signal updateFinished()
        signal updateCanceled()

        property var shortcuts: []
        property string initialized: ""

        function volumeWritable(path) {
            return true
        }
        function init(path) {
            initialized = path
        }
        function hasItemChecked() {
            return false
        }
        function allItemsChecked() {
            return false
        }
    }

    TestCase {
        name: "ErasePages"
        when: windowShown

        property var frame

        function init() {
            zelManager.calls = []
            zelManager.pending = false
            zelManager.progress = 0
            eraseModel.mode = EraseModel.Standard
            eraseModel.statusMessage = ""
            driveListModel.driveList = [driveFactory.drive({ disk: "Test disk", path: "/dev/sdz" }),
                                        driveFactory.drive({ type: DriveInfo.Volume, disk: "/", path: "/dev/sdz1", fs: "EXT4", oSDisk: true })]
            driveListModel.currentIndex = -1
            driveListModel.syncs = 0
            zelManager.driveInfo = driveListModel.driveList[0]
            fileTreeModel.initialized = ""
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

        function waitForPage(page) {
            tryCompare(body(), "source", "qrc:/qml/" + page)
            tryVerify(() => frame.page.previousPage !== "" && body().opacity === 1)
        }

        function click(name) {
            const item = findChild(frame.page, name)
            verify(item, name)
            verify(item.visible && item.enabled, name)
            mouseClick(item)
        }

        // Next on a drive with a saved erase, and the answer to the resume dialog.
        function test_savedErase_data() {
            return [
                { tag: "resume", action: MainView.DialogResultOk, page: "screens/erase-drive/erasing-drive.qml",
                  calls: ["loadPendingInfo", "startTask true"], syncs: 0 },
                { tag: "start new", action: MainView.DialogResultCancel, page: "screens/erase-drive/select-erase-pattern.qml",
                  calls: ["loadPendingInfo", "discardPending"], syncs: 0 },
                { tag: "discard", action: MainView.DialogResultDiscard, page: "screens/erase-drive/select-drive.qml",
                  calls: ["loadPendingInfo", "discardPending"], syncs: 1 }
            ]
        }

        function test_savedErase(data) {
            zelManager.pending = true
            goTo("screens/erase-drive/select-drive.qml")
            zelManager.calls = []
            click("drive0")
            click("next")
            compare(dialog(), "erase/resume")
            answer(data.action)
            if (data.action !== MainView.DialogResultOk) {
                compare(dialog(), "erase/loading")
                zelManager.pending = false
                zelManager.discardFinished()
            }
            waitForPage(data.page)
            compare(zelManager.calls.filter(call => call !== "estimationTimeForErasing"), data.calls)
            compare(driveListModel.syncs, data.syncs)
        }

        // A file erase of the system volume warns first; OK goes on to the tree.
        function test_systemVolumeWarns() {
            eraseModel.mode = EraseModel.Advanced
            goTo("screens/erase-drive/select-drive.qml")
            click("drive1")
            click("next")
            compare(dialog(), "erase/os-drive")
            answer(MainView.DialogResultOk)
            waitForPage("screens/erase-drive/select-files.qml")
            compare(fileTreeModel.initialized, "/")
        }

        // A finish while the erase is saved for later leaves the saved erase
        // alone; home once it is saved, a failed save is told.
        function test_saveForLater_data() {
            return [{ tag: "saved", saved: true }, { tag: "not saved", saved: false }]
        }

        function test_saveForLater(data) {
            zelManager.calls = []
            goTo("screens/erase-drive/erasing-drive.qml")
            click("saveForLater")
            compare(dialog(), "erase/save-for-later")
            answer(MainView.DialogResultOk)
            compare(zelManager.calls, ["startTask false", "pauseTask true"])
            zelManager.taskFinished(ZelManager.NoneError)
            zelManager.saveForLaterFinished(data.saved)
            if (!data.saved) {
                compare(dialog(), "error/unknown-error")
                answer(MainView.DialogResultOk)
                waitForPage("screens/erase-drive/select-drive.qml")
            } else {
                waitForPage("screens/home.qml")
            }
            verify(!zelManager.calls.includes("discardPending"))
        }

        // How an erase ends: the result's text, and a saved erase let go
        // only when the erase ran to its end.
        function test_outcome_data() {
            return [
                { tag: "whole", code: ZelManager.NoneError, progress: 1, result: "Test disk - SN1 was successfully erased" },
                { tag: "files", mode: EraseModel.Advanced, code: ZelManager.NoneError, progress: 1, result: "3/3 items successfully erased" },
                { tag: "part", code: ZelManager.NoneError, progress: 0.25, result: "Erase partially complete (25%)" },
                { tag: "stopped", stop: true, code: ZelManager.NoneError, progress: 0.25, result: "Test disk - SN1 erase was stopped by user" },
                { tag: "files with flaws", mode: EraseModel.Advanced, code: ZelManager.UnknownError, progress: 1,
                  result: "Test disk - SN1 has been erased with some flaws." },
                { tag: "refused", code: ZelManager.OperationNotAllowed, progress: 0, dialog: "error/unknown-error" },
                { tag: "gone", code: ZelManager.DeviceRemoved, progress: 0, dialog: "erase/device-unplugged" },
                { tag: "not opened", code: ZelManager.DeviceOpenError, progress: 0, dialog: "error/volume-not-accessible" }
            ]
        }

        function test_outcome(data) {
            eraseModel.mode = data.mode !== undefined ? data.mode : EraseModel.Standard
            goTo("screens/erase-drive/erasing-drive.qml")
            if (data.stop) {
                click("stop")
                answer(MainView.DialogResultOk)
                verify(zelManager.calls.includes("stopTask"))
            }
            zelManager.progress = data.progress
            zelManager.taskFinished(data.code)
            if (data.dialog) {
                compare(dialog(), data.dialog)
                answer(MainView.DialogResultOk)
                waitForPage("screens/erase-drive/select-drive.qml")
                verify(!zelManager.calls.includes("discardPending"))
                return
            }
            waitForPage("screens/erase-drive/erase-result.qml")
            compare(findChild(frame.page, "result").text, data.result)
            verify(zelManager.calls.includes("discardPending"))
        }
    }
}
