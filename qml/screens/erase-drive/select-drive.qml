import QtQuick
import Models 1.0
import "../../widgets"

// Second step of an erase: the device or volume to erase, or the volume
// whose files are to be chosen. A saved erase of it is offered first.
BasePage {
    id: page

    readonly property bool advanced: eraseModel.mode === EraseModel.Advanced

    title: advanced ? frame.zelTr(qsTr("Select volume which contains the files/folders"))
                    : frame.zelTr(qsTr("Select device or volume to erase"))
    totalPages: 6 + eraseModel.mode
    currentPage: 2

    QtObject {
        id: actionSource

        readonly property int none: 0
        readonly property int resume: 1
        readonly property int osDrive: 2
        readonly property int refused: 3
        readonly property int discard: 4
        readonly property int cancel: 5
        property int current: none
    }

    onPageReady: zelManager.setCurrentModel(eraseModel)

    function openDialog(reason, source) {
        actionSource.current = reason
        frame.showDialog(source)
    }

    function next() {
        zelManager.driveInfo = driveListModel.currentDrive
        const drive = zelManager.driveInfo
        if (!advanced)
            eraseModel.estimationTime = zelManager.estimationTimeForErasing(drive)
        if (advanced && !fileTreeModel.volumeWritable(drive.disk)) {
            openDialog(actionSource.refused, "erase/volume-without-write-permission")
        } else if (zelManager.existPendingTask(drive, ZelManager.EraseType, eraseModel)) {
            zelManager.loadPendingInfo(drive, eraseModel)
            openDialog(actionSource.resume, "erase/resume")
        } else {
            continueNew()
        }
    }

    // The checks of a new erase after the saved one was let go.
    function continueNew() {
        const drive = zelManager.driveInfo
        if (!advanced) {
            if (util.isApplicationRootPath(drive.isMounted() ? drive.disk : drive.path))
                openDialog(actionSource.refused, "erase/app-drive")
            else
                page.pageChanged("screens/erase-drive/select-erase-pattern.qml")
        } else if (drive.oSDisk) {
            openDialog(actionSource.osDrive, "erase/os-drive")
        } else {
            chooseFiles()
        }
    }

    function chooseFiles() {
        fileTreeModel.init(zelManager.driveInfo.disk)
        page.pageChanged("screens/erase-drive/select-files.qml")
    }

    function discardPending(reason) {
        actionSource.current = reason
        frame.showDialog("erase/loading")
        zelManager.discardPending(zelManager.driveInfo, eraseModel)
    }

    onDialogResult: (action) => {
        const reason = actionSource.current
        actionSource.current = actionSource.none
        if (action === MainView.DialogResultSyncDevice) {
            driveListModel.sync()
            return
        }
        switch (reason) {
        case actionSource.resume:
            if (action === MainView.DialogResultOk)
                page.pageChanged("screens/erase-drive/erasing-drive.qml")
            else if (action === MainView.DialogResultCancel)
                discardPending(actionSource.cancel)
            else if (action === MainView.DialogResultDiscard)
                discardPending(actionSource.discard)
            break
        case actionSource.osDrive:
            if (action === MainView.DialogResultOk)
                chooseFiles()
            break
        }
    }

    Connections {
        target: zelManager

        function onDiscardFinished() {
            const reason = actionSource.current
            actionSource.current = actionSource.none
            frame.hideDialog()
            if (reason === actionSource.discard) {
                driveListModel.sync()
            } else if (reason === actionSource.cancel) {
                if (!page.advanced)
                    eraseModel.estimationTime = zelManager.estimationTimeForErasing(zelManager.driveInfo)
                page.continueNew()
            }
        }
    }

    DriveList {
        id: drives

        objectName: "driveList"
        anchors.fill: parent
        taskKind: ZelManager.EraseType
        eraseMode: eraseModel.mode
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.left: parent.left
            objectName: "previous"
            text: frame.zelTr(qsTr("PREVIOUS"))
            onClicked: page.pageChanged("screens/erase-drive/erase-mode.qml")
        }

        TextButton {
            anchors.right: parent.right
            objectName: "next"
            primary: true
            enabled: drives.selectionEnabled
            text: frame.zelTr(qsTr("NEXT"))
            onClicked: page.next()
        }
    }
}
