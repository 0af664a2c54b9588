import QtQuick
import QtTest
import Models 1.0

// The erase flow through its pages with the program's own objects: whole
// erases of a loop device (an image file without root), a customized method,
// a file erase in a mounted ext4 image, and the system disk refused.
Item {
    id: root

    width: 1020
    height: 724

    SignalSpy {
        id: finished

        target: zelManager
        signalName: "taskFinished"
    }

    TestCase {
        id: test

        name: "EraseFlow"
        when: windowShown

        property var frame

        function init() {
            eraseModel.reset()
            eraseModel.mode = EraseModel.Standard
            eraseModel.pattern = EraseModel.ZeroFill
            // No custom method stored from an earlier run.
            while (eraseModel.customPasses.length > 0)
                eraseModel.removeCustomPass(0)
            eraseModel.setCustomPassPattern("")
            eraseModel.saveCustomPattern()
            finished.clear()
            const component = Qt.createComponent("qrc:/qml/MainWindow.qml")
            compare(component.status, Component.Ready, component.errorString())
            frame = createTemporaryObject(component, root, { width: root.width, height: root.height })
            tryCompare(body(), "status", Loader.Ready)
        }

        function cleanup() {
            zelManager.reset()
            fileTreeModel.clear()
            fixture.release()
            driveListModel.sync(true)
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

        function waitForPage(page) {
            tryCompare(body(), "source", "qrc:/qml/" + page, 10000)
            tryVerify(() => body().opacity === 1 && frame.page.previousPage !== "")
        }

        function click(name, within) {
            const item = findChild(within || frame.page, name)
            verify(item, name)
            verify(item.visible && item.enabled, name)
            mouseClick(item)
        }

        // The index of the first drive that `match` takes, once the list
        // shows it; -1 when it does not within 10 s.
        function driveIndex(match) {
            for (let attempt = 0; attempt < 50; ++attempt) {
                driveListModel.sync(true)
                const drives = driveListModel.driveList
                for (let i = 0; i < drives.length; ++i) {
                    if (match(drives[i]))
                        return i
                }
                wait(200)
            }
            return -1
        }

        // Clicks the entry of the first drive that `match` takes; its index.
        function chooseDrive(match) {
            const index = driveIndex(match)
            verify(index >= 0)
            const list = findChild(frame.page, "driveList")
            list.positionViewAtIndex(index, ListView.Center)
            tryVerify(() => findChild(list, "drive" + index) !== null, 5000, "drive" + index + " of " + list.count)
            mouseClick(findChild(list, "drive" + index))
            return index
        }

        // Home to the drive page of the mode.
        function toDrivePage(mode) {
            click("screens/erase-drive/erase-mode.qml")
            waitForPage("screens/erase-drive/erase-mode.qml")
            compare(frame.page.totalPages, 6)
            click("mode" + mode)
            compare(frame.page.totalPages, 6 + mode)
            click("next")
            waitForPage("screens/erase-drive/select-drive.qml")
        }

        // From the method page on: confirm, erase and wait for the result.
        function confirmAndErase() {
            click("next")
            waitForPage("screens/erase-drive/confirm-erase.qml")
            verify(!findChild(frame.page, "next").enabled)
            compare(findChild(frame.page, "next").text, "ERASE")
            click("understood")
            click("next")
            waitForPage("screens/erase-drive/erasing-drive.qml")
            tryCompare(finished, "count", 1, 120000)
            compare(finished.signalArguments[0][0], ZelManager.NoneError)
            waitForPage("screens/erase-drive/erase-result.qml")
        }

        // A disk: a loop device as root, else the image file itself.
        function eraseTarget(name, size, fill) {
            const image = fixture.image(name, size, fill)
            verify(image !== "")
            const loop = fixture.attach(image)
            if (loop === "")
                verify(driveListModel.openDiskImage(image))
            const path = loop !== "" ? loop : image
            return { image: image, disk: drive => !drive.isPartition() && drive.path === path }
        }

        function test_zeroFillLeavesOnlyZeros() {
            const target = eraseTarget("zero.img", 64 * 1024 * 1024, 0x5a)
            toDrivePage(EraseModel.Standard)
            chooseDrive(target.disk)
            click("next")
            waitForPage("screens/erase-drive/select-erase-pattern.qml")
            verify(findChild(frame.page, "pattern" + EraseModel.ZeroFill).checked)
            confirmAndErase()
            compare(findChild(frame.page, "result").text, zelManager.driveDescription + " was successfully erased")
            verify(fixture.onlyZeros(target.image))
        }

        // Saved for later in the middle, then found saved on the drive list,
        // resumed from the saved position and done.
        function test_saveForLaterThenResume() {
            const target = eraseTarget("saved.img", 128 * 1024 * 1024, 0x77)
            toDrivePage(EraseModel.Standard)
            chooseDrive(target.disk)
            click("next")
            waitForPage("screens/erase-drive/select-erase-pattern.qml")
            click("pattern" + EraseModel.AlternateBitPlusZeroes)
            click("next")
            waitForPage("screens/erase-drive/confirm-erase.qml")
            click("understood")
            click("next")
            waitForPage("screens/erase-drive/erasing-drive.qml")
            tryVerify(() => zelManager.progress > 0.05, 60000)
            // Held still, so that the save comes in the middle.
            zelManager.pauseTask(false)
            click("saveForLater")
            compare(dialog(), "erase/save-for-later")
            answer(MainView.DialogResultOk)
            waitForPage("screens/home.qml")
            compare(finished.count, 0)
            verify(!fixture.onlyZeros(target.image))

            toDrivePage(EraseModel.Standard)
            const index = chooseDrive(target.disk)
            const note = findChild(findChild(findChild(frame.page, "driveList"), "drive" + index), "note")
            compare(note.text, "(erase saved)")
            click("next")
            compare(dialog(), "erase/resume")
            verify(eraseModel.pendingProgress > 0 && eraseModel.pendingProgress < 1)
            answer(MainView.DialogResultOk)
            waitForPage("screens/erase-drive/erasing-drive.qml")
            tryCompare(finished, "count", 1, 120000)
            compare(finished.signalArguments[0][0], ZelManager.NoneError)
            waitForPage("screens/erase-drive/erase-result.qml")
            compare(findChild(frame.page, "result").text, zelManager.driveDescription + " was successfully erased")
            verify(fixture.onlyZeros(target.image))
            verify(!zelManager.existPendingTask(zelManager.driveInfo, ZelManager.EraseType, eraseModel))
        }

        // Zeros, then the pattern: the pattern is what stays.
        function test_customTwoPassesLeaveTheLast() {
            const target = eraseTarget("custom.img", 4 * 1024 * 1024 + 512, 0x11)
            toDrivePage(EraseModel.Standard)
            chooseDrive(target.disk)
            click("next")
            waitForPage("screens/erase-drive/select-erase-pattern.qml")
            click("pattern" + EraseModel.Customized)
            compare(dialog(), "erase/customize-pattern")
            const editor = findChild(frame, "dialogLoader").item
            click("add" + EraseCustomPass.Zero, editor)
            click("add" + EraseCustomPass.Custom, editor)
            eraseModel.setCustomPassPattern("DE:AD:BE:EF")
            answer(MainView.DialogResultOk)
            compare(eraseModel.pattern, EraseModel.Customized)
            compare(eraseModel.customPasses.length, 2)
            confirmAndErase()
            verify(fixture.repeats(target.image, "deadbeef"))
        }

        // Cancelling the editor of an empty custom method keeps the default,
        // whether something was tried in it or not.
        function test_customizedCancelledLeavesZeroFill_data() {
            return [{ tag: "untouched", addPass: false }, { tag: "pass added, then discarded", addPass: true }]
        }

        function test_customizedCancelledLeavesZeroFill(data) {
            eraseModel.mode = EraseModel.Standard
            frame.changePage("screens/erase-drive/select-erase-pattern.qml")
            waitForPage("screens/erase-drive/select-erase-pattern.qml")
            click("pattern" + EraseModel.Customized)
            compare(dialog(), "erase/customize-pattern")
            if (data.addPass) {
                click("add" + EraseCustomPass.One, findChild(frame, "dialogLoader").item)
                answer(MainView.DialogResultDiscard)
                compare(dialog(), "erase/discard-changes")
                answer(MainView.DialogResultOk)
            } else {
                answer(MainView.DialogResultCancel)
            }
            compare(eraseModel.customPasses.length, 0)
            compare(eraseModel.pattern, EraseModel.ZeroFill)
            verify(findChild(frame.page, "pattern" + EraseModel.ZeroFill).checked)
        }

        // Two chosen items go, with everything in them; their neighbours keep
        // every byte.
        function test_fileEraseInMountedExt4() {
            const mountPoint = fixture.mountExt4("files.img", 32 * 1024 * 1024)
            if (mountPoint === "")
                skip("Mounting an ext4 image needs root")
            const kept = [mountPoint + "/keep/a.txt", mountPoint + "/keep/b.txt", mountPoint + "/gone-sibling.txt"]
            const erased = [mountPoint + "/gone/x.txt", mountPoint + "/gone/sub/y.txt", mountPoint + "/single.txt"]
            for (const path of kept.concat(erased))
                verify(fixture.writeFile(path, "content of " + path))
            const before = kept.map(path => fixture.sha256(path))

            toDrivePage(EraseModel.Advanced)
            chooseDrive(drive => drive.isPartition() && drive.disk === mountPoint)
            click("next")
            waitForPage("screens/erase-drive/select-files.qml")
            const tree = findChild(frame.page, "tree")
            for (const path of [mountPoint + "/gone", mountPoint + "/single.txt"]) {
                tryVerify(() => findChild(tree, "row:" + path) !== null)
                click("check", findChild(tree, "row:" + path))
            }
            click("next")
            waitForPage("screens/erase-drive/select-erase-pattern.qml")
            compare(eraseModel.totalItems(), 5)
            compare(frame.page.currentPage, 4)
            confirmAndErase()
            compare(findChild(frame.page, "result").text, "5/5 items successfully erased")
            for (const path of erased.concat([mountPoint + "/gone"]))
                verify(!fixture.exists(path), path)
            compare(kept.map(path => fixture.sha256(path)), before)
        }

        // The disk of the running system cannot be chosen, and a start asked
        // for anyway is refused before anything is written.
        function test_systemDiskRefused() {
            const systemDisk = drive => !drive.isPartition() && drive.oSDisk
            const index = driveIndex(systemDisk)
            if (index < 0)
                skip("No disk holds the system here")
            const path = driveListModel.driveList[index].path
            const head = fixture.sha256(path, 1024)
            toDrivePage(EraseModel.Standard)
            verify(driveListModel.currentIndex !== chooseDrive(systemDisk))
            verify(!findChild(frame.page, "next").enabled)

            // The list may have been made again meanwhile.
            zelManager.driveInfo = driveListModel.driveList[driveIndex(drive => drive.path === path && !drive.isPartition())]
            zelManager.startTask(eraseModel)
            tryCompare(finished, "count", 1)
            compare(finished.signalArguments[0][0], ZelManager.OperationNotAllowed)
            verify(!zelManager.taskRunning)
            compare(fixture.sha256(path, 1024), head)
        }
    }
}
