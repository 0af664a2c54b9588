import QtQuick
import QtQuick.Dialogs
import QtCore
import Models 1.0
import "../../widgets"

// First step of a recovery: the disk or volume to scan, or a disk image file.
// A drive with a saved scan offers to resume it.
BasePage {
    id: page

    title: frame.zelTr(qsTr("Select device or volume to scan"))
    totalPages: 6
    currentPage: 1

    // Why the dialog now showing was opened.
    QtObject {
        id: actionSource

        readonly property int none: 0
        readonly property int resume: 1
        readonly property int macSecurity: 2
        readonly property int deviceUnplugged: 3
        readonly property int diskImage: 4
        property int current: none
        // The background job the page waits for, and the answer that started it.
        property int job: none
        property int jobAnswer: MainView.DialogResultCancel
    }

    function openDialog(reason, source) {
        actionSource.current = reason
        frame.showDialog(source)
    }

    function next() {
        zelManager.driveInfo = driveListModel.currentDrive
        const drive = zelManager.driveInfo
        if (zelManager.checkMacSecurity(drive)) {
            openDialog(actionSource.macSecurity, "scan/mac-disable-security")
        } else if (zelManager.existPendingTask(drive, ZelManager.ScanType, scanModel)) {
            zelManager.loadPendingInfo(drive, scanModel)
            recoverModel.pending = true
            openDialog(actionSource.resume, "scan/resume")
        } else {
            page.pageChanged("screens/scan-recover/scan-mode.qml")
        }
    }

    // Resume: a scan saved when complete only loads its list; else it runs on.
    function resume() {
        scanModel.resetFilesFound()
        if (scanModel.scanPendingProgress === 1.0) {
            actionSource.job = actionSource.resume
            frame.showDialog("home/loading")
            zelManager.loadScanFileList()
        } else {
            page.pageChanged("screens/scan-recover/scanning-drive.qml")
        }
    }

    function discard(action) {
        actionSource.job = actionSource.resume
        actionSource.jobAnswer = action
        frame.showDialog("home/loading")
        zelManager.discardPending(zelManager.driveInfo, scanModel)
    }

    // On to `pagePath` while the drive is there; else the drive is gone.
    function continueTo(pagePath) {
        if (driveListModel.hasDrive(zelManager.driveInfo))
            page.pageChanged(pagePath)
        else
            openDialog(actionSource.deviceUnplugged, "scan/device-unplugged")
    }

    onPageReady: {
        recoverModel.reset()
        zelManager.reset()
        scanListController.reset()
        zelManager.setCurrentModel(scanModel)
    }

    onDialogResult: (action) => {
        const reason = actionSource.current
        actionSource.current = actionSource.none
        if (action === MainView.DialogResultSyncDevice) {
            driveListModel.sync()
            return
        }
        if (reason !== actionSource.resume)
            return
        if (action === MainView.DialogResultOk)
            resume()
        else if (action === MainView.DialogResultCancel || action === MainView.DialogResultDiscard)
            discard(action)
    }

    Connections {
        target: zelManager

        function onLoadScanFileListFinished() {
            if (actionSource.job !== actionSource.resume)
                return
            actionSource.job = actionSource.none
            frame.hideDialog()
            page.continueTo("screens/scan-recover/select-files.qml")
        }

        function onDiscardFinished() {
            if (actionSource.job !== actionSource.resume)
                return
            actionSource.job = actionSource.none
            frame.hideDialog()
            if (actionSource.jobAnswer === MainView.DialogResultDiscard)
                driveListModel.sync()
            else
                page.continueTo("screens/scan-recover/scan-mode.qml")
        }
    }

    // Another drive: what was found on the former one is let go.
    Connections {
        target: driveListModel

        function onCurrentIndexChanged() {
            scanModel.reset()
            scanListController.reset()
        }
    }

    DriveList {
        id: drives

        objectName: "driveList"
        anchors.fill: parent
        taskKind: ZelManager.ScanType
    }

    // An image made with dd or ddrescue is scanned like the disk it copies.
    FileDialog {
        id: imageDialog

        currentFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
        objectName: "imageDialog"
        title: frame.zelTr(qsTr("Open disk image"))
        nameFilters: [frame.zelTr(qsTr("Images (*.img *.dd *.raw *.iso)")),
                      frame.zelTr(qsTr("All files (*)"))]
        onAccepted: page.openImage(String(selectedFile))
    }

    function openImage(url) {
        if (!driveListModel.openDiskImage(url))
            openDialog(actionSource.diskImage, "scan/disk-image-not-opened")
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.left: parent.left
            objectName: "previous"
            text: frame.zelTr(qsTr("PREVIOUS"))
            onClicked: page.pageChanged("screens/home.qml")
        }

        Row {
            anchors.right: parent.right
            spacing: 10

            TextButton {
                objectName: "openImage"
                text: frame.zelTr(qsTr("Open disk image…"))
                onClicked: imageDialog.open()
            }

            TextButton {
                objectName: "next"
                primary: true
                enabled: drives.selectionEnabled
                text: frame.zelTr(qsTr("NEXT"))
                onClicked: page.next()
            }
        }
    }
}
