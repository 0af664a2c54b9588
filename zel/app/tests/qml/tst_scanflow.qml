import QtQuick
import QtTest
import Models 1.0
import Controllers 1.0

// The scan and recover flow in the window frame: the pages, their rules and
// the dialogs of each outcome. The task manager, the drive list and the
// found-file views are stand-ins; the scan and recovery models are the real
// ones, and the folder checks are the real manager's.
Item {
    id: root

    width: 1020
    height: 724

    QtObject {
        id: mainView

        signal closeRequested()

        property string translate: ""
        property int exits: 0

        function exitApp() {
            exits++
        }
        function isMaximized() {
            return false
        }
        function helpText() {
            return ""
        }
    }

    QtObject {
        id: zelManager

        signal taskFinished(int code)
        signal smartNotCandidate()
        signal lowSystemResources()
        signal discardFinished()
        signal loadScanFileListFinished()
        signal saveForLaterFinished(bool saved)
        signal exportRecoverResultFinished(bool exportStatus)
        signal previewAvailable(string fileType, string filePath)

        property bool taskRunning: false
        property real progress: 0
        property int elapsedTime: 0
        property int remainingTime: 0
        property var driveInfo: null
        property string driveDescription: "Test disk - SN1"
        property bool pending: false
        property real pendingProgress: 0
        property bool enoughSpace: true
        property bool fatTooSmall: false
        property bool onScannedDrive: false
        property bool largeFiles: false
        property var calls: []

        function takeMovedAsideDatabase() { return "" }
        function reset(drive, files) {
            calls.push(drive === false ? "reset(false, false)" : "reset")
        }
        function setCurrentModel(model) {
            calls.push(model === scanModel ? "setCurrentModel scanModel"
                     : model === recoverModel ? "setCurrentModel recoverModel" : "setCurrentModel")
        }
        function startTask(model, resume) {
            calls.push((model === scanModel ? "startTask scanModel" : "startTask recoverModel") + (resume ? " resume" : ""))
        }
        function stopTask() { calls.push("stopTask") }
        function stopScanTask() { calls.push("stopScanTask") }
        function pauseTask(save) { calls.push("pauseTask " + save) }
        function resumeTask() { calls.push("resumeTask") }
        function isRemovableDisk() { return false }
        function syncDevice() { return true }
        function checkMacSecurity() { return false }
        function existPendingTask(drive, kind, model) { return pending }
        function loadPendingInfo(drive, model) {
            calls.push("loadPendingInfo")
            model.scanPendingProgress = pendingProgress
        }
        function discardPending(drive, model) {
            calls.push(model === recoverModel ? "discardPending recoverModel" : "discardPending scanModel")
        }
        function loadScanFileList() { calls.push("loadScanFileList") }
        function saveForLater() { calls.push("saveForLater") }
        function isValidFileSystem(fs) { return systemZelManager.isValidFileSystem(fs) }
        function isWritablePath(url) { return systemZelManager.isWritablePath(url) }
        function enoughFreeSpace() { return enoughSpace }
        function existFileTooLarge() { return fatTooSmall }
        function targetOnScannedDrive() { return onScannedDrive }
        function setRestoreOriginalPath(on) { calls.push("setRestoreOriginalPath " + on) }
        function anyLargeFile() { return largeFiles }
        function setRecoverLargeFile(on) { calls.push("setRecoverLargeFile " + on) }
        function exportRecoverResult() { calls.push("exportRecoverResult") }
        function startPreview(item) {
            calls.push("startPreview " + item.fileName)
            return true
        }
        function saveExportRecoverResultOptions(folder, csv, xml, xls) {
            calls.push("saveExportRecoverResultOptions " + [csv, xml, xls].join(" "))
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

        function setSmartDetection(on) {}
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

    QtObject {
        id: scanListController

        property int currentView: ScanListController.TypeView
        property int foundFiles: 3
        property int filesSelected: 2
        property var selectedFilesSize: 3 * 1024 * 1024
        property var folders: []
        property var files: []
        property int headerFileSelection: 0
        property bool nameSelected: false
        property bool isAscendingOrder: false
        property int fileColumn: ScanListController.IntegrityColumn
        property int folderDateColumn: ScanListController.FolderDateCreatedColumn
        property int lastFolderIndex: -1
        property string searched
        property var calls: []

        function reset() { calls.push("reset") }
        function selectAllItems(select) { calls.push("selectAllItems " + select) }
        function updateFiles(index) {}
        function lastSearchString() { return searched }
        function search(text) { searched = text }
        function fileColumnName(column) { return "Integrity" }
        function folderDateColumnName(column) { return "Group by date created" }
        function integrityName(integrity) { return "good" }
        function getFile(index) { return files[index] || null }
    }

    TestCase {
        id: test

        name: "ScanFlow"
        when: windowShown

        property var frame

        function init() {
            zelManager.calls = []
            zelManager.progress = 0
            zelManager.pending = false
            zelManager.pendingProgress = 0
            zelManager.enoughSpace = true
            zelManager.fatTooSmall = false
            zelManager.onScannedDrive = false
            zelManager.largeFiles = false
            driveListModel.driveList = [driveFactory.drive({ disk: "Test disk", fs: "NTFS", path: "/dev/null" })]
            driveListModel.currentIndex = -1
            driveListModel.syncs = 0
            zelManager.driveInfo = driveListModel.driveList[0]
            scanListController.calls = []
            scanListController.foundFiles = 3
            scanListController.filesSelected = 2
            scanListController.currentView = ScanListController.TypeView
            scanListController.searched = ""
            scanListController.files = []
            mainView.exits = 0
            scanModel.reset()
            recoverModel.reset()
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
            frame.changePage("screens/scan-recover/" + page + ".qml")
            waitForPage(page)
        }

        // The page of the flow is shown and ready.
        function waitForPage(page) {
            const url = "qrc:/qml/" + (page.startsWith("screens/") ? page : "screens/scan-recover/" + page) + (page.endsWith(".qml") ? "" : ".qml")
            tryCompare(body(), "source", url)
            tryVerify(() => frame.page.previousPage !== "" && body().opacity === 1)
        }

        function item(name) {
            const found = findChild(frame.page, name)
            verify(found, name)
            return found
        }

        function click(name) {
            const found = item(name)
            verify(found.visible && found.enabled, name)
            mouseClick(found)
        }

        function startScan(mode) {
            scanModel.mode = mode
            goTo("scanning-drive")
            tryVerify(() => zelManager.calls.includes("startTask scanModel"))
        }

        // From Home to a running scan.
        function test_flow() {
            zelManager.calls = []
            frame.changePage("screens/scan-recover/select-drive.qml")
            waitForPage("select-drive")
            compare(zelManager.calls, ["reset", "setCurrentModel scanModel"])
            verify(!item("next").enabled)
            click("drive0")
            click("next")
            waitForPage("scan-mode")
            compare(zelManager.driveInfo, driveListModel.driveList[0])
            verify(item("mode" + ScanModel.Fast).checked)
            click("mode" + ScanModel.Advanced)
            click("next")
            compare(dialog(), "home/loading")
            compare(zelManager.calls.slice(-1), ["discardPending scanModel"])
            compare(scanModel.mode, ScanModel.Fast)
            zelManager.discardFinished()
            waitForPage("scanning-drive")
            compare(scanModel.mode, ScanModel.Advanced)
            tryVerify(() => zelManager.calls.includes("startTask scanModel"))
        }

        function test_scanModeOffer_data() {
            return [
                { tag: "NTFS", fs: "NTFS", simple: true, preselected: ScanModel.Fast },
                { tag: "exFAT", fs: "EXFAT", simple: false, preselected: ScanModel.Advanced },
                { tag: "ext4", fs: "ext4", simple: false, preselected: ScanModel.Advanced },
                { tag: "no file system", fs: "", simple: false, preselected: ScanModel.Advanced }
            ]
        }

        // Simple Scan only where the file system can be read; Advanced otherwise.
        function test_scanModeOffer(data) {
            zelManager.driveInfo = driveFactory.drive({ disk: "Test disk", fs: data.fs })
            goTo("scan-mode")
            compare(item("mode" + ScanModel.Fast).enabled, data.simple)
            verify(item("mode" + data.preselected).checked)
            verify(item("next").enabled)
        }

        function test_resume_data() {
            return [
                { tag: "complete", progress: 1.0, load: true },
                { tag: "partial", progress: 0.5, load: false }
            ]
        }

        // A saved scan: one saved complete loads its list without scanning,
        // another scan runs on from where it stopped.
        function test_resume(data) {
            zelManager.pending = true
            zelManager.pendingProgress = data.progress
            goTo("select-drive")
            driveListModel.currentIndex = 0
            click("next")
            compare(dialog(), "scan/resume")
            verify(recoverModel.pending)
            answer(MainView.DialogResultOk)
            if (data.load) {
                compare(dialog(), "home/loading")
                verify(zelManager.calls.includes("loadScanFileList"))
                zelManager.loadScanFileListFinished()
                waitForPage("select-files")
                verify(!zelManager.calls.some(call => call.startsWith("startTask")))
            } else {
                waitForPage("scanning-drive")
                tryVerify(() => zelManager.calls.includes("startTask scanModel resume"))
            }
        }

        function test_resumeDeclined_data() {
            return [
                { tag: "new scan", action: MainView.DialogResultCancel, present: true, page: "scan-mode", dialog: "", syncs: 0 },
                { tag: "new scan, drive gone", action: MainView.DialogResultCancel, present: false, page: "select-drive",
                  dialog: "scan/device-unplugged", syncs: 0 },
                { tag: "discard", action: MainView.DialogResultDiscard, present: true, page: "select-drive", dialog: "", syncs: 1 }
            ]
        }

        // Declining the saved scan discards it first.
        function test_resumeDeclined(data) {
            zelManager.pending = true
            goTo("select-drive")
            driveListModel.currentIndex = 0
            click("next")
            answer(data.action)
            compare(dialog(), "home/loading")
            verify(zelManager.calls.includes("discardPending scanModel"))
            if (!data.present)
                driveListModel.driveList = []
            zelManager.discardFinished()
            compare(dialog(), data.dialog)
            compare(driveListModel.syncs, data.syncs)
            waitForPage(data.page)
        }

        function test_scanEnd_data() {
            return [
                { tag: "complete", progress: 1, state: "SUCCESS", text: "Files scan complete, populating data..." },
                { tag: "partial", progress: 0.42, state: "WARNING", text: "Files scan partially complete (42%)" }
            ]
        }

        // The end of a scan is shown, then the files two seconds later.
        function test_scanEnd(data) {
            startScan(ScanModel.Advanced)
            zelManager.progress = data.progress
            zelManager.taskFinished(ZelManager.NoneError)
            compare(frame.page.taskState, data.state)
            compare(item("progressBar").text, data.text)
            compare(scanModel.scanPendingProgress, data.progress)
            const timer = item("toFilesTimer")
            verify(timer.running)
            compare(timer.interval, 2000)
            waitForPage("select-files")
        }

        // The bar's text follows the scan.
        function test_scanTexts() {
            startScan(ScanModel.Advanced)
            compare(item("progressBar").text, "Analyzing device...")
            zelManager.progress = 0.0099
            compare(item("progressBar").text, "Analyzing device...")
            zelManager.progress = 0.25
            compare(item("progressBar").text, "Looking for files (25%)")
            zelManager.smartNotCandidate()
            verify(item("smartNotCandidate").visible)
            compare(item("smartNotCandidate").text, "Smart scan will not be useful on this device, running full Advanced scan")
            click("showFiles")
            compare(zelManager.calls.slice(-1), ["stopScanTask"])
            compare(item("progressBar").text, "Stopping scan...")
            zelManager.progress = 0.3
            zelManager.taskFinished(ZelManager.NoneError)
            compare(frame.page.taskState, "WARNING")
            compare(item("progressBar").text, "Files scan partially complete (30%)")
            verify(item("toFilesTimer").running)
        }

        function test_scanButtons_data() {
            return [
                { tag: "simple", mode: ScanModel.Fast, advanced: false },
                { tag: "advanced", mode: ScanModel.Advanced, advanced: true },
                { tag: "smart", mode: ScanModel.Smart, advanced: true }
            ]
        }

        // A Simple Scan can only be stopped.
        function test_scanButtons(data) {
            startScan(data.mode)
            verify(item("stop").visible)
            for (const name of ["pause", "showFiles", "saveForLater"])
                compare(item(name).visible, data.advanced, name)
        }

        function test_scanQuestions_data() {
            return [
                { tag: "stop", button: "stop", dialog: "scan/stop", ok: ["stopTask"], page: "select-drive" },
                { tag: "exit", close: true, dialog: "scan/exit", ok: ["stopTask"], exits: 1 },
                { tag: "save for later", button: "saveForLater", dialog: "scan/save-for-later",
                  ok: ["saveForLater"], page: "screens/home.qml" }
            ]
        }

        // Stop, exit and save for later ask with the scan paused; Cancel
        // resumes it, OK does it.
        function test_scanQuestions(data) {
            startScan(ScanModel.Advanced)
            const ask = () => data.close ? mainView.closeRequested() : click(data.button)
            ask()
            compare(dialog(), data.dialog)
            compare(zelManager.calls.slice(-1), ["pauseTask false"])
            answer(MainView.DialogResultCancel)
            compare(zelManager.calls.slice(-1), ["resumeTask"])
            zelManager.calls = []
            ask()
            answer(MainView.DialogResultOk)
            compare(zelManager.calls, ["pauseTask false"].concat(data.ok))
            if (data.button === "saveForLater") {
                compare(dialog(), "home/loading")
                // The task's own finish does not move to the files.
                zelManager.taskFinished(ZelManager.NoneError)
                verify(!item("toFilesTimer").running)
                zelManager.saveForLaterFinished(true)
            }
            compare(mainView.exits, data.exits || 0)
            if (data.page)
                waitForPage(data.page)
        }

        // Pause and go on.
        function test_pause() {
            startScan(ScanModel.Advanced)
            click("pause")
            compare(item("pause").text, "RESUME")
            compare(item("remainingTime").text, "Paused")
            click("pause")
            compare(zelManager.calls.slice(-2), ["pauseTask false", "resumeTask"])
            compare(item("pause").text, "PAUSE")
        }

        function test_lowSystemResources_data() {
            return [
                { tag: "continue", action: MainView.DialogResultOk, calls: ["pauseTask false", "resumeTask"], page: "scanning-drive" },
                { tag: "cancel", action: MainView.DialogResultCancel, calls: ["pauseTask false", "stopTask"], page: "select-drive" }
            ]
        }

        function test_lowSystemResources(data) {
            startScan(ScanModel.Advanced)
            zelManager.calls = []
            zelManager.lowSystemResources()
            compare(dialog(), "scan/low-system-resources")
            answer(data.action)
            compare(zelManager.calls, data.calls)
            waitForPage(data.page)
        }

        function test_scanError_data() {
            return [
                { tag: "open", code: ZelManager.DeviceOpenError, mode: ScanModel.Advanced, dialog: "error/volume-not-accessible" },
                { tag: "removed, advanced", code: ZelManager.DeviceRemoved, mode: ScanModel.Advanced, dialog: "error/device-unplugged" },
                { tag: "removed, simple", code: ZelManager.DeviceRemoved, mode: ScanModel.Fast, dialog: "scan/device-unplugged" },
                { tag: "not responding", code: ZelManager.DeviceNotResponding, mode: ScanModel.Fast, dialog: "error/device-not-responding" },
                { tag: "unreadable", code: ZelManager.FileSystemUnreadable, mode: ScanModel.Fast, dialog: "scan/file-system-unreadable" },
                { tag: "refused", code: ZelManager.InvalidArgument, mode: ScanModel.Fast, dialog: "error/unknown-error" }
            ]
        }

        // A save for later that failed is told, never taken for saved.
        function test_saveForLaterFailed() {
            startScan(ScanModel.Advanced)
            click("saveForLater")
            answer(MainView.DialogResultOk)
            zelManager.taskFinished(ZelManager.NoneError)
            zelManager.saveForLaterFinished(false)
            compare(dialog(), "error/not-saved")
            answer(MainView.DialogResultOk)
            waitForPage("select-drive")
        }

        function test_savedScanUnavailable_data() {
            return [
                { tag: "new scan", action: MainView.DialogResultAccept, page: "scan-mode" },
                { tag: "discard", action: MainView.DialogResultDiscard, page: "select-drive" }
            ]
        }

        // A saved scan that cannot go on is discarded either way, and never
        // called a volume that cannot be read.
        function test_savedScanUnavailable(data) {
            startScan(ScanModel.Advanced)
            zelManager.taskFinished(ZelManager.SavedScanUnavailable)
            compare(dialog(), "scan/saved-scan-unavailable")
            zelManager.calls = []
            answer(data.action)
            compare(zelManager.calls, ["discardPending scanModel"])
            compare(dialog(), "home/loading")
            zelManager.discardFinished()
            waitForPage(data.page)
        }

        // A failed scan opens its dialog; OK stops it and leads to the drives.
        function test_scanError(data) {
            startScan(data.mode)
            zelManager.taskFinished(data.code)
            compare(dialog(), data.dialog)
            compare(item("progressBar").text, "Scan stopped")
            verify(!item("toFilesTimer").running)
            answer(MainView.DialogResultOk)
            verify(zelManager.calls.includes("stopTask"))
            waitForPage("select-drive")
        }

        // An unreadable file system offers an Advanced Scan instead.
        function test_unreadableOffersAdvanced() {
            startScan(ScanModel.Fast)
            zelManager.taskFinished(ZelManager.FileSystemUnreadable)
            answer(MainView.DialogResultStartAdvancedScan)
            waitForPage("scan-mode")
            verify(item("mode" + ScanModel.Advanced).checked)
        }

        // The found files: views, totals, and nothing found.
        function test_selectFiles() {
            scanListController.currentView = ScanListController.SearchView
            scanListController.searched = "holiday"
            goTo("select-directory")
            goTo("select-files")
            compare(zelManager.calls.slice(-2), ["reset(false, false)", "setCurrentModel recoverModel"])
            compare(item("searchField").text, "holiday")
            compare(item("totalSize").text, "Total size " + util.formatFileSize(3 * 1024 * 1024))
            compare(item("folderColumn").width >= 200, true)
            compare(item("fileColumn").width >= 300, true)
            compare(item("preview").width >= 230, true)
            click("tab" + ScanListController.PathView)
            compare(scanListController.currentView, ScanListController.PathView)
            click("selectAll")
            compare(scanListController.calls.slice(-1), ["selectAllItems true"])
            click("next")
            verify(zelManager.calls.includes("stopTask"))
            waitForPage("select-directory")
        }

        // A click on a file previews it after a short pause; a picture is shown.
        function test_preview() {
            const date = new Date(2024, 0, 1)
            scanListController.files = ["DCIM\\IMG_1.jpg", "DCIM\\IMG_2.jpg"].map(name => ({
                fileName: name, fileSize: 1000, selected: false, integrity: 3, deleteStatus: 0, mimeType: "JPEG image",
                dateCreated: date, dateModified: date, dateLastOpened: date }))
            goTo("select-files")
            click("file1")
            tryVerify(() => zelManager.calls.includes("startPreview DCIM\\IMG_2.jpg"))
            compare(item("previewName").text, "DCIM\\IMG_2.jpg")
            zelManager.previewAvailable("image/jpeg", "file:///tmp/preview.jpg")
            compare(item("preview").previewSource, "file:///tmp/preview.jpg")
            compare(String(findChild(frame.page, "previewImage").source), "file:///tmp/preview.jpg")
            zelManager.previewAvailable("text/plain", "file:///tmp/notes.txt")
            compare(String(findChild(frame.page, "previewImage").source),
                    "image://pixmapprovider/file:///tmp/notes.txt")
            zelManager.previewAvailable("video/mp4", "file:///tmp/clip.mp4")
            const player = findChild(frame.page, "previewPlayer")
            verify(player.active)
            tryCompare(player, "status", Loader.Ready)
            compare(String(player.item.source), "file:///tmp/clip.mp4")
            zelManager.previewAvailable("unsupported", "file:///tmp/x.bin")
            verify(!player.active)
            compare(String(findChild(frame.page, "previewImage").source), "")
            verify(item("noPreview").visible)
        }

        function test_noFilesFound() {
            scanListController.foundFiles = 0
            goTo("select-files")
            compare(dialog(), "scan/no-files-found")
            answer(MainView.DialogResultOk)
            waitForPage("select-drive")
        }

        function test_cannotFindFiles_data() {
            return [
                { tag: "other device", action: MainView.DialogResultSelectDevice, page: "select-drive", dialog: "" },
                { tag: "lab", action: MainView.DialogResultInLabRecovery, page: "select-files", dialog: "recover/in-lab-recovery" },
                { tag: "cancel", action: MainView.DialogResultCancel, page: "select-files", dialog: "" }
            ]
        }

        function test_cannotFindFiles(data) {
            goTo("select-files")
            click("cannotFindFiles")
            compare(dialog(), "recover/cannot-find-files")
            answer(data.action)
            compare(dialog(), data.dialog)
            waitForPage(data.page)
        }

        function test_target_data() {
            return [
                { tag: "plain", name: "Recovered" },
                { tag: "hash", name: "photos #1" },
                { tag: "percent", name: "100% mine" },
                { tag: "percent escape", name: "a%20b" },
                { tag: "non-ASCII", name: "Fotos de São Paulo ✓" }
            ]
        }

        // Targets named with any characters are taken as the folder they name.
        function test_target(data) {
            goTo("select-directory")
            const url = folders.make(data.name)
            frame.page.chooseFolder(String(url))
            compare(dialog(), "")
            verify(recoverModel.targetDir.endsWith("/" + data.name + "/"), recoverModel.targetDir)
            compare(item("targetDir").text, recoverModel.targetDir)
            verify(item("next").enabled)
        }

        function test_refusedTarget_data() {
            return [
                { tag: "read-only", readOnly: true, dialog: "recover/target-path-not-available" },
                { tag: "missing", missing: true, dialog: "recover/target-path-not-available" },
                { tag: "no space", enoughSpace: false, dialog: "recover/not-enough-space" },
                { tag: "FAT too small", fatTooSmall: true, dialog: "recover/large-file" }
            ]
        }

        // A folder that cannot take the files is refused with its reason.
        function test_refusedTarget(data) {
            goTo("select-directory")
            zelManager.enoughSpace = data.enoughSpace !== false
            zelManager.fatTooSmall = !!data.fatTooSmall
            let url = folders.make("target")
            if (data.readOnly) {
                url = folders.readOnly()
                if (String(url) === "")
                    skip("no read-only folder can be made here")
            } else if (data.missing) {
                url = String(url) + "/missing"
            }
            frame.page.chooseFolder(String(url))
            compare(dialog(), data.dialog)
            compare(recoverModel.targetDir, "")
            answer(MainView.DialogResultOk)
            verify(!item("next").enabled)
        }

        // A target on the scanned disk is taken only once confirmed.
        function test_sameDrive() {
            goTo("select-directory")
            zelManager.onScannedDrive = true
            frame.page.chooseFolder(String(folders.make("same")))
            verify(item("sameDriveWarning").visible)
            verify(!item("next").enabled)
            click("confirmSameDrive")
            verify(item("next").enabled)
            zelManager.onScannedDrive = false
            frame.page.chooseFolder(String(folders.make("other")))
            verify(!item("sameDriveWarning").visible)
        }

        function test_recover_data() {
            return [
                { tag: "simple scan", mode: ScanModel.Fast, restore: false, large: false, calls: ["setRestoreOriginalPath true"] },
                { tag: "advanced, flat", mode: ScanModel.Advanced, restore: true, large: false, calls: ["setRestoreOriginalPath false"] },
                { tag: "large, recovered", mode: ScanModel.Advanced, large: true, action: MainView.DialogResultOk,
                  calls: ["setRestoreOriginalPath true", "setRecoverLargeFile true"] },
                { tag: "large, skipped", mode: ScanModel.Advanced, large: true, action: MainView.DialogResultCancel,
                  calls: ["setRestoreOriginalPath true", "setRecoverLargeFile false"] }
            ]
        }

        // RECOVER passes the choices on, asks about large files, then recovers.
        function test_recover(data) {
            scanModel.mode = data.mode
            zelManager.largeFiles = data.large
            goTo("select-directory")
            compare(item("restoreOriginalPath").visible, data.mode !== ScanModel.Fast)
            if (data.restore)
                click("restoreOriginalPath")
            frame.page.chooseFolder(String(folders.make("out")))
            zelManager.calls = []
            click("next")
            if (data.large) {
                compare(dialog(), "recover/large-file")
                answer(data.action)
            }
            compare(zelManager.calls, data.calls)
            waitForPage("recovering-files")
            tryVerify(() => zelManager.calls.includes("startTask recoverModel"))
            compare(recoverModel.totalSelectedFiles, 2)
        }

        function test_recoveryEnd_data() {
            return [
                { tag: "every file recovered", selected: 0, state: "SUCCESS", text: "Files have been recovered successfully" },
                { tag: "some left out", selected: 2, state: "WARNING", text: "Files have been recovered with some flaws" }
            ]
        }

        // A recovery is a success when it recovered every selected file (the
        // real model counts none here); its totals and flags are refreshed.
        function test_recoveryEnd(data) {
            scanListController.filesSelected = data.selected
            goTo("recovering-files")
            compare(item("recoveredCount").text, "Recovering 0/" + data.selected + " files")
            zelManager.progress = 1
            zelManager.taskFinished(ZelManager.NoneError)
            compare(frame.page.taskState, data.state)
            compare(item("progressBar").text, data.text)
            compare(recoverModel.pendingProgress, 1)
            verify(!item("stop").visible)
        }

        function test_recoveryError_data() {
            return [
                { tag: "open", code: ZelManager.DeviceOpenError, dialog: "error/volume-not-accessible", page: "select-drive" },
                { tag: "removed", code: ZelManager.DeviceRemoved, dialog: "error/device-unplugged", page: "select-drive" },
                { tag: "not responding", code: ZelManager.DeviceNotResponding, dialog: "error/device-not-responding", page: "select-drive" },
                { tag: "no space", code: ZelManager.DeviceNoFreeSpace, dialog: "recover/not-enough-space", page: "select-directory" },
                { tag: "no write access", code: ZelManager.DeviceNoWriteAccess, dialog: "recover/target-path-not-available", page: "select-directory" },
                { tag: "target gone", code: ZelManager.TargetVolumeRemoved, dialog: "recover/target-path-not-available", page: "select-directory" },
                { tag: "unknown", code: ZelManager.UnknownError, dialog: "error/unknown-error", page: "select-drive" }
            ]
        }

        function test_recoveryError(data) {
            goTo("recovering-files")
            zelManager.taskFinished(data.code)
            compare(dialog(), data.dialog)
            answer(MainView.DialogResultOk)
            waitForPage(data.page)
        }

        // Closing the window during a recovery stops it and ends the program
        // once its saved state is discarded.
        function test_closeWhileRecovering() {
            goTo("recovering-files")
            mainView.closeRequested()
            compare(dialog(), "recover/exit")
            answer(MainView.DialogResultOk)
            compare(zelManager.calls.slice(-2), ["stopTask", "discardPending recoverModel"])
            compare(mainView.exits, 0)
            zelManager.discardFinished()
            compare(mainView.exits, 1)
        }

        function test_export_data() {
            return [
                { tag: "done", status: true, dialog: "recover/export-recover-result-ok" },
                { tag: "failed", status: false, dialog: "recover/export-recover-result-error" }
            ]
        }

        // The finished recovery exports its list of files.
        function test_export(data) {
            goTo("recovering-files")
            zelManager.taskFinished(ZelManager.NoneError)
            for (const name of ["export", "openFolder", "recoverMore", "finish", "fileList"])
                verify(item(name).visible, name)
            click("export")
            compare(dialog(), "recover/export-recover-result")
            mouseClick(findChild(frame, "formatXML"))
            zelManager.calls = []
            answer(MainView.DialogResultOk)
            compare(zelManager.calls, ["saveExportRecoverResultOptions true true false", "exportRecoverResult"])
            compare(dialog(), "home/loading")
            zelManager.exportRecoverResultFinished(data.status)
            compare(dialog(), data.dialog)
        }

        // Every dialog of the two groups opens and answers.
        function test_dialogs_data() {
            return ["scan/exit", "scan/stop", "scan/save-for-later", "scan/resume", "scan/device-unplugged",
                    "scan/file-system-unreadable", "scan/low-system-resources", "scan/mac-disable-security",
                    "scan/no-files-found", "scan/disk-image-not-opened",
                    "recover/exit", "recover/stop", "recover/save-for-later", "recover/finish",
                    "recover/device-unplugged", "recover/not-enough-space", "recover/target-path-not-available",
                    "recover/large-file", "recover/cannot-find-files", "recover/color-info", "recover/file-list",
                    "recover/in-lab-recovery", "recover/export-recover-result", "recover/export-recover-result-ok",
                    "recover/export-recover-result-error"].map(id => ({ tag: id, id: id }))
        }

        function test_dialogs(data) {
            frame.showDialog(data.id)
            compare(dialog(), data.id)
            answer(MainView.DialogResultCancel)
            compare(dialog(), "")
        }
    }
}
