import QtQuick
import Models 1.0
import "../colors.js" as Colors

// The drives of a drive page: every disk followed by its volumes, each with
// the note that tells why it cannot be chosen or what is pending on it.
// `taskKind` is the flow's ZelManager.TestType, ScanType, EraseType or
// DeviceType; an erase flow gives its `eraseMode` too. The selection is
// driveListModel's `currentIndex`, so that it follows the drive when the
// list changes.
ListView {
    id: list

    property int taskKind: ZelManager.DeviceType
    property int eraseMode: EraseModel.Standard
    // The file systems whose files can be erased one by one; on BTRFS
    // (copy-on-write) the erase report says that old blocks may remain.
    readonly property var fileErasableSystems: ["NTFS", "MSDOS", "HFS", "FAT", "FAT32", "EXFAT", "APFS",
                                                "EXT2", "EXT3", "EXT4", "XFS", "F2FS", "BTRFS"]
    readonly property DriveInfo selectedDrive: driveListModel.currentDrive
    readonly property bool selectionEnabled: selectedDrive !== null && entryVisible(selectedDrive)
                                             && entryEnabled(selectedDrive)

    function advancedErase() {
        return taskKind === ZelManager.EraseType && eraseMode === EraseModel.Advanced
    }

    function entryVisible(drive) {
        return !drive.isPartition() || (taskKind !== ZelManager.TestType && taskKind !== ZelManager.DeviceType)
    }

    function entryEnabled(drive) {
        if (drive.adminRightsNeeded && taskKind !== ZelManager.DeviceType)
            return false
        switch (taskKind) {
        case ZelManager.EraseType:
            if (advancedErase())
                return drive.isMounted() && !drive.readOnly && fileErasableSystems.includes(drive.fs)
            return !drive.oSDisk
        case ZelManager.TestType:
            return drive.smartAvailable
        case ZelManager.ScanType:
            return drive.isPartition() || !drive.isEncrypted()
        default:
            return true
        }
    }

    // The model whose saved task the flow would resume, or null.
    function pendingModel() {
        if (taskKind === ZelManager.EraseType)
            return eraseModel
        return taskKind === ZelManager.ScanType ? recoverModel : null
    }

    // The first note that applies, as { text, color }; null for none.
    function entryNote(drive) {
        if (drive.adminRightsNeeded)
            return { text: frame.zelTr(qsTr("(administrator rights needed)")), color: appPalette.textGray }
        const scanDisk = taskKind === ZelManager.ScanType && !drive.isPartition()
        if (scanDisk && drive.isEncrypted())
            return { text: frame.zelTr(qsTr("(device information not accessible)")), color: appPalette.textGray }
        if (scanDisk && !util.isSmartPassed(drive))
            return { text: frame.zelTr(qsTr("(damaged device)")), color: Colors.error }
        const model = pendingModel()
        if (model && zelManager.existPendingTask(drive, taskKind, model)) {
            const text = taskKind === ZelManager.EraseType
                    ? frame.zelTr(qsTr("(erase %1)")).arg(drive.crashed ? frame.zelTr(qsTr("interrupted"))
                                                                         : frame.zelTr(qsTr("saved")))
                    : frame.zelTr(qsTr("(saved recovery)"))
            return { text: text, color: appPalette.textOrange }
        }
        if (drive.oSDisk && drive.isPartition())
            return { text: frame.zelTr(qsTr("(volume contains OS in use)")), color: appPalette.textGray }
        if (taskKind === ZelManager.TestType && !drive.smartAvailable)
            return { text: frame.zelTr(qsTr("(device not supported)")), color: appPalette.textGray }
        if (advancedErase() && drive.isPartition()) {
            if (drive.isMounted() && drive.fs === "")
                return { text: frame.zelTr(qsTr("(volume is not formatted)")), color: appPalette.textGray }
            if (!drive.isMounted())
                return { text: frame.zelTr(qsTr("(volume is not mounted)")), color: appPalette.textGray }
            if (!fileErasableSystems.includes(drive.fs))
                return { text: frame.zelTr(qsTr("(file system is not supported)")), color: appPalette.textGray }
        }
        return null
    }

    // A click on an enabled entry selects it. An APFS volume stands for
    // itself: its container is one partition, never the whole disk.
    function select(index) {
        if (entryEnabled(model[index]))
            driveListModel.currentIndex = index
    }

    function highlighted(index, drive) {
        return index === driveListModel.currentIndex
                || (driveListModel.currentGroup >= 0 && drive.group === driveListModel.currentGroup)
    }

    model: driveListModel.driveList
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    // Coming to a drive page ends the pause of S.M.A.R.T. detection that a
    // running test asked for; a drive chosen before that is gone is let go.
    Component.onCompleted: {
        driveListModel.setSmartDetection(true)
        if (!driveListModel.hasDrive(zelManager.driveInfo))
            driveListModel.reset()
    }

    Connections {
        target: driveListModel

        function onDriveListChanged() {
            driveListModel.currentIndex = driveListModel.lastDrive
        }
    }

    delegate: Rectangle {
        id: entry

        required property DriveInfo modelData
        required property int index
        readonly property bool enabledEntry: list.entryEnabled(modelData)
        readonly property var note: list.entryNote(modelData)

        objectName: "drive" + index
        width: ListView.view.width
        height: list.entryVisible(modelData) ? 48 : 0
        visible: height > 0
        color: list.highlighted(index, modelData) ? appPalette.lightGray : "transparent"

        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Colors.line
        }

        Row {
            anchors { left: parent.left; leftMargin: entry.modelData.isPartition() ? 40 : 12; verticalCenter: parent.verticalCenter }
            spacing: 12

            Text {
                text: util.formatDriveName(entry.modelData)
                color: entry.enabledEntry ? appPalette.text : appPalette.textDisabled
                font { family: "Lato"; pixelSize: 15; weight: entry.modelData.isPartition() ? Font.Normal : Font.Bold }
            }

            Text {
                objectName: "note"
                visible: entry.note !== null
                text: entry.note ? entry.note.text : ""
                color: entry.note ? entry.note.color : appPalette.textGray
                font { family: "Lato"; pixelSize: 13 }
            }
        }

        Text {
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            text: util.formatFileSize(entry.modelData.size)
            color: entry.enabledEntry ? appPalette.textGray : appPalette.textDisabled
            font { family: "Lato"; pixelSize: 13 }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: list.select(entry.index)
        }
    }
}
