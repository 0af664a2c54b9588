import QtQuick
import QtTest
import Models 1.0
import "qrc:/qml/colors.js" as Colors

// The drive list of the drive pages: which entries show, which can be
// chosen, the note beside each, and how the selection follows the list.
Item {
    id: root

    width: 800
    height: 600

    // Stand-ins for the objects the list reads, found by their names.
    QtObject {
        id: frame

        function zelTr(text) {
            return text
        }
    }

    QtObject {
        id: util

        property var failing: []

        function isSmartPassed(drive) {
            return !failing.includes(drive)
        }
        function indexOfDiskForVolumeIndex(index) {
            const group = driveListModel.driveList[index].group
            while (index > 0 && driveListModel.driveList[index - 1].group === group)
                index--
            return index
        }
        function formatDriveName(drive) {
            return drive.disk
        }
        function formatFileSize(size) {
            return size + " Bytes"
        }
    }

    QtObject {
        id: eraseModel
    }

    QtObject {
        id: recoverModel
    }

    QtObject {
        id: zelManager

        property var driveInfo: null
        // [drive, model] pairs with a saved task.
        property var pending: []

        function existPendingTask(drive, kind, model) {
            return pending.some(entry => entry[0] === drive && entry[1] === model)
        }
    }

    QtObject {
        id: driveListModel

        property var driveList: []
        property int currentIndex: -1
        property int currentGroup: -1
        readonly property var currentDrive: currentIndex >= 0 && currentIndex < driveList.length ? driveList[currentIndex] : null
        property int lastDrive: -1
        property bool present: true
        property var smartDetection: []

        // As the real model: a disk selects its group, a volume none.
        onCurrentIndexChanged: {
            const drive = driveList[currentIndex]
            currentGroup = drive && !drive.isPartition() ? drive.group : -1
        }

        function setSmartDetection(on) {
            smartDetection.push(on)
        }
        function hasDrive(drive) {
            return present
        }
        function reset() {
            currentIndex = -1
        }
    }

    TestCase {
        name: "DriveList"
        when: windowShown

        // Drives by the role they play in the rules.
        function drives() {
            return {
                disk: driveFactory.drive({ disk: "Disk", smartAvailable: true }),
                noSmartDisk: driveFactory.drive({ disk: "Old disk" }),
                lockedOut: driveFactory.drive({ disk: "Raw disk", smartAvailable: true, adminRightsNeeded: true }),
                osDisk: driveFactory.drive({ disk: "System disk", oSDisk: true, smartAvailable: true }),
                encryptedDisk: driveFactory.drive({ disk: "Locked disk", encrypted: true, smartAvailable: true }),
                crashedDisk: driveFactory.drive({ disk: "Crashed disk", crashed: true }),
                // "/" is a folder: the volume is mounted there.
                ntfs: driveFactory.drive({ type: DriveInfo.Volume, disk: "/", path: "/dev/sda1", fs: "NTFS" }),
                readOnlyNtfs: driveFactory.drive({ type: DriveInfo.Volume, disk: "/", path: "/dev/sda1", fs: "NTFS", readOnly: true }),
                blank: driveFactory.drive({ type: DriveInfo.Volume, disk: "/", path: "/dev/sda2", fs: "" }),
                ext4: driveFactory.drive({ type: DriveInfo.Volume, disk: "/", path: "/dev/sda3", fs: "EXT4" }),
                btrfs: driveFactory.drive({ type: DriveInfo.Volume, disk: "/", path: "/dev/sda4", fs: "BTRFS" }),
                squashfs: driveFactory.drive({ type: DriveInfo.Volume, disk: "/", path: "/dev/sda5", fs: "SQUASHFS" }),
                unmounted: driveFactory.drive({ type: DriveInfo.Volume, disk: "/dev/sdb1", fs: "NTFS" }),
                osVolume: driveFactory.drive({ type: DriveInfo.Volume, disk: "/", path: "/dev/sda1", fs: "EXT4", oSDisk: true }),
                encryptedVolume: driveFactory.drive({ type: DriveInfo.Volume, disk: "/dev/sdc1", fs: "", encrypted: true })
            }
        }

        function createList(kind, eraseMode, entries) {
            driveListModel.driveList = entries
            driveListModel.currentIndex = -1
            driveListModel.present = true
            driveListModel.smartDetection = []
            const component = Qt.createComponent("qrc:/qml/widgets/DriveList.qml")
            compare(component.status, Component.Ready, component.errorString())
            return createTemporaryObject(component, root, { width: root.width, height: root.height, taskKind: kind, eraseMode: eraseMode })
        }

        function test_rules_data() {
            const test = ZelManager.TestType, scan = ZelManager.ScanType, erase = ZelManager.EraseType, device = ZelManager.DeviceType
            const standard = EraseModel.Standard, advanced = EraseModel.Advanced
            const gray = appPalette.textGray, orange = appPalette.textOrange
            return [
                { tag: "test: disk with S.M.A.R.T.", kind: test, drive: "disk", enabled: true, note: "" },
                { tag: "test: disk without S.M.A.R.T.", kind: test, drive: "noSmartDisk", enabled: false, note: "(device not supported)", color: gray },
                { tag: "test: volume hidden", kind: test, drive: "ntfs", visible: false },
                { tag: "test: no saved task", kind: test, drive: "disk", pending: eraseModel, enabled: true, note: "" },
                { tag: "device: volume hidden", kind: device, drive: "ntfs", visible: false },
                { tag: "device: any disk", kind: device, drive: "noSmartDisk", enabled: true, note: "" },
                { tag: "scan: encrypted disk", kind: scan, drive: "encryptedDisk", failing: true, enabled: false, note: "(device information not accessible)", color: gray },
                { tag: "scan: damaged disk", kind: scan, drive: "disk", failing: true, pending: recoverModel, enabled: true, note: "(damaged device)", color: Colors.error },
                { tag: "scan: saved recovery", kind: scan, drive: "disk", pending: recoverModel, enabled: true, note: "(saved recovery)", color: orange },
                { tag: "scan: erase saved is not the flow's", kind: scan, drive: "disk", pending: eraseModel, enabled: true, note: "" },
                { tag: "scan: encrypted volume", kind: scan, drive: "encryptedVolume", failing: true, enabled: true, note: "" },
                { tag: "scan: system volume", kind: scan, drive: "osVolume", enabled: true, note: "(volume contains OS in use)", color: gray },
                { tag: "standard erase: system disk", kind: erase, mode: standard, drive: "osDisk", enabled: false, note: "" },
                { tag: "standard erase: system volume", kind: erase, mode: standard, drive: "osVolume", enabled: false, note: "(volume contains OS in use)", color: gray },
                { tag: "standard erase: interrupted", kind: erase, mode: standard, drive: "crashedDisk", pending: eraseModel, enabled: true, note: "(erase interrupted)", color: orange },
                { tag: "standard erase: saved", kind: erase, mode: standard, drive: "disk", pending: eraseModel, enabled: true, note: "(erase saved)", color: orange },
                { tag: "standard erase: unmounted volume", kind: erase, mode: standard, drive: "unmounted", enabled: true, note: "" },
                { tag: "advanced erase: mounted NTFS", kind: erase, mode: advanced, drive: "ntfs", enabled: true, note: "" },
                { tag: "advanced erase: read-only", kind: erase, mode: advanced, drive: "readOnlyNtfs", enabled: false, note: "" },
                { tag: "advanced erase: not formatted", kind: erase, mode: advanced, drive: "blank", enabled: false, note: "(volume is not formatted)", color: gray },
                { tag: "advanced erase: not mounted", kind: erase, mode: advanced, drive: "unmounted", enabled: false, note: "(volume is not mounted)", color: gray },
                { tag: "advanced erase: mounted ext4", kind: erase, mode: advanced, drive: "ext4", enabled: true, note: "" },
                { tag: "advanced erase: mounted btrfs", kind: erase, mode: advanced, drive: "btrfs", enabled: true, note: "" },
                { tag: "advanced erase: unsupported", kind: erase, mode: advanced, drive: "squashfs", enabled: false, note: "(file system is not supported)", color: gray },
                { tag: "advanced erase: system volume", kind: erase, mode: advanced, drive: "osVolume", enabled: true, note: "(volume contains OS in use)", color: gray },
                { tag: "advanced erase: a disk", kind: erase, mode: advanced, drive: "disk", enabled: false, note: "" },
                { tag: "test: unreadable without rights", kind: test, drive: "lockedOut", enabled: false, note: "(administrator rights needed)", color: gray },
                { tag: "scan: unreadable without rights", kind: scan, drive: "lockedOut", pending: recoverModel, enabled: false, note: "(administrator rights needed)", color: gray },
                { tag: "device: unreadable without rights", kind: device, drive: "lockedOut", enabled: true, note: "(administrator rights needed)", color: gray }
            ]
        }

        // One entry per row: whether it shows, whether it can be chosen
        // (a click on it selects it or does nothing), its note and colour.
        function test_rules(data) {
            const drive = drives()[data.drive]
            util.failing = data.failing ? [drive] : []
            zelManager.pending = data.pending ? [[drive, data.pending]] : []
            const list = createList(data.kind, data.mode !== undefined ? data.mode : EraseModel.Standard, [drive])
            const entry = findChild(list, "drive0")
            verify(entry)
            compare(entry.visible, data.visible !== undefined ? data.visible : true)
            if (data.visible === false)
                return
            compare(list.entryEnabled(drive), data.enabled)
            const note = findChild(entry, "note")
            compare(note.visible, data.note !== "")
            compare(note.text, data.note)
            if (data.note !== "")
                verify(Qt.colorEqual(note.color, data.color), String(note.color))

            mouseClick(entry)
            compare(driveListModel.currentIndex, data.enabled ? 0 : -1)
            compare(list.selectionEnabled, data.enabled)
        }

        // A disk selects its group and highlights its volumes; a volume
        // selects itself alone.
        function test_groupSelection() {
            const d = drives()
            const second = driveFactory.drive({ disk: "Second", group: 1 })
            const secondVolume = driveFactory.drive({ type: DriveInfo.Volume, disk: "/dev/sdb1", group: 1, fs: "NTFS" })
            const list = createList(ZelManager.ScanType, EraseModel.Standard, [d.disk, d.ntfs, second, secondVolume])
            mouseClick(findChild(list, "drive2"))
            compare(driveListModel.currentGroup, 1)
            const highlighted = [0, 1, 2, 3].map(i => !Qt.colorEqual(findChild(list, "drive" + i).color, "transparent"))
            compare(highlighted, [false, false, true, true])

            mouseClick(findChild(list, "drive1"))
            compare(driveListModel.currentIndex, 1)
            compare(driveListModel.currentGroup, -1)
        }

        // An APFS volume is one partition here: choosing it never chooses
        // its whole disk.
        function test_apfsVolumeStandsForItself_data() {
            return [
                { tag: "standard", mode: EraseModel.Standard, selected: 2 },
                { tag: "advanced", mode: EraseModel.Advanced, selected: 2 }
            ]
        }

        function test_apfsVolumeStandsForItself(data) {
            const d = drives()
            const apfs = driveFactory.drive({ type: DriveInfo.Volume, disk: "/", path: "/dev/sda2", fs: "APFS" })
            const list = createList(ZelManager.EraseType, data.mode, [d.disk, d.ntfs, apfs])
            mouseClick(findChild(list, "drive2"))
            compare(driveListModel.currentIndex, data.selected)
        }

        // A new list moves the selection to where the selected drive went.
        function test_selectionFollowsTheDrive() {
            const d = drives()
            const list = createList(ZelManager.TestType, EraseModel.Standard, [d.disk, d.osDisk])
            mouseClick(findChild(list, "drive1"))
            compare(driveListModel.currentIndex, 1)
            driveListModel.lastDrive = 0
            driveListModel.driveList = [d.osDisk]
            compare(driveListModel.currentIndex, 0)
            driveListModel.lastDrive = -1
            driveListModel.driveList = [d.disk]
            compare(driveListModel.currentIndex, -1)
            verify(!list.selectionEnabled)
        }

        // A drive page turns S.M.A.R.T. detection back on, and lets go of a
        // drive chosen before that is no longer there.
        function test_creation_data() {
            return [
                { tag: "drive present", present: true, selected: 1 },
                { tag: "drive gone", present: false, selected: -1 }
            ]
        }

        function test_creation(data) {
            const d = drives()
            driveListModel.driveList = [d.disk, d.osDisk]
            driveListModel.currentIndex = 1
            driveListModel.present = data.present
            driveListModel.smartDetection = []
            const component = Qt.createComponent("qrc:/qml/widgets/DriveList.qml")
            createTemporaryObject(component, root, { taskKind: ZelManager.TestType })
            compare(driveListModel.smartDetection, [true])
            compare(driveListModel.currentIndex, data.selected)
        }
    }
}
