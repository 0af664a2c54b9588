import QtQuick
import QtQuick.Dialogs
import QtCore
import Models 1.0
import "../../colors.js" as Colors
import "../../widgets"

// Fifth step of a recovery: the folder the files are copied to. A folder
// that cannot take them is refused; one on the scanned disk is taken only
// once the user confirms the risk.
BasePage {
    id: page

    readonly property bool advanced: scanModel.mode === ScanModel.Advanced || scanModel.mode === ScanModel.Smart
    // The chosen folder lies on the scanned disk.
    property bool onScannedDrive: false
    property bool confirmed: false
    property bool restoreOriginalPath: true

    title: frame.zelTr(qsTr("Select location to save files"))
    subtitle: zelManager.driveDescription
    totalPages: 6
    currentPage: 5

    // Why the dialog now showing was opened.
    QtObject {
        id: actionSource

        readonly property int none: 0
        readonly property int refused: 1
        readonly property int largeFile: 2
        readonly property int deviceUnplugged: 3
        property int current: none
    }

    function openDialog(reason, source, userData) {
        actionSource.current = reason
        frame.showDialog(source, userData)
    }

    // The dialog refusing the folder at `url`, or "" when it can take the files.
    function refusal(url) {
        if (!zelManager.isWritablePath(url))
            return "recover/target-path-not-available"
        if (!zelManager.enoughFreeSpace(url, scanListController.selectedFilesSize))
            return "recover/not-enough-space"
        if (zelManager.existFileTooLarge(url))
            return "recover/large-file"
        return ""
    }

    function chooseFolder(url) {
        const dialog = refusal(url)
        if (dialog !== "") {
            openDialog(actionSource.refused, dialog, dialog === "recover/large-file" ? "fat" : undefined)
            return
        }
        confirmed = false
        onScannedDrive = zelManager.targetOnScannedDrive(url)
        recoverModel.targetDir = url
    }

    function recover() {
        zelManager.setRestoreOriginalPath(advanced ? restoreOriginalPath : true)
        if (zelManager.anyLargeFile())
            openDialog(actionSource.largeFile, "recover/large-file")
        else
            page.pageChanged("screens/scan-recover/recovering-files.qml")
    }

    onPageReady: {
        recoverModel.targetDir = ""
        onScannedDrive = false
        confirmed = false
    }

    onDialogResult: (action) => {
        const reason = actionSource.current
        actionSource.current = actionSource.none
        if (reason === actionSource.largeFile) {
            zelManager.setRecoverLargeFile(action === MainView.DialogResultOk)
            page.pageChanged("screens/scan-recover/recovering-files.qml")
        } else if (reason === actionSource.deviceUnplugged) {
            page.pageChanged("screens/scan-recover/select-drive.qml")
        }
    }

    // The scanned drive went away: its files cannot be read any more.
    DriveGoneWatch {
        onGone: {
            if (actionSource.current === actionSource.none)
                page.openDialog(actionSource.deviceUnplugged, "recover/device-unplugged")
        }
    }

    FolderDialog {
        id: folderDialog

        currentFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
        title: frame.zelTr(qsTr("Select location to save files"))
        onAccepted: page.chooseFolder(String(selectedFolder))
    }

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        spacing: 16

        Rectangle {
            width: parent.width
            height: 64
            radius: 6
            color: Colors.panel
            border { width: 1; color: Colors.line }

            Text {
                objectName: "targetDir"
                anchors { left: parent.left; leftMargin: 20; right: selectButton.left; rightMargin: 20; verticalCenter: parent.verticalCenter }
                text: recoverModel.targetDir !== "" ? recoverModel.targetDir : frame.zelTr(qsTr("No location selected"))
                elide: Text.ElideMiddle
                color: recoverModel.targetDir !== "" ? appPalette.text : appPalette.textGray
                font { family: "Lato"; pixelSize: 15 }
            }

            TextButton {
                id: selectButton

                objectName: "selectLocation"
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                text: frame.zelTr(qsTr("SELECT LOCATION"))
                onClicked: folderDialog.open()
            }
        }

        Text {
            width: parent.width
            text: frame.zelTr(qsTr("%1 files selected, total size %2"))
                    .arg(util.formatItemsNumber(scanListController.filesSelected))
                    .arg(util.formatFileSize(scanListController.selectedFilesSize))
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }

        // The folder is on the scanned disk: the recovered files could
        // overwrite the very files being recovered.
        Rectangle {
            objectName: "sameDriveWarning"
            width: parent.width
            height: warning.implicitHeight + 32
            visible: page.onScannedDrive && recoverModel.targetDir !== ""
            radius: 6
            color: "#fdf1e6"
            border { width: 1; color: Colors.warning }

            Column {
                id: warning

                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                spacing: 8

                Text {
                    width: parent.width
                    text: frame.zelTr(qsTr("In order to prevent further data loss, we strongly recommend to choose a location other than ")) + zelManager.driveDescription
                    wrapMode: Text.WordWrap
                    color: Colors.error
                    font { family: "Lato"; pixelSize: 14; weight: Font.Bold }
                }

                Text {
                    width: parent.width
                    text: frame.zelTr(qsTr("Saving files to the same scanned device/volume may write over deleted or damaged files, rendering them completely unrecoverable."))
                    wrapMode: Text.WordWrap
                    color: appPalette.text
                    font { family: "Lato"; pixelSize: 14 }
                }

                CheckBox {
                    objectName: "confirmSameDrive"
                    text: frame.zelTr(qsTr("Please check to confirm"))
                    checked: page.confirmed
                    onToggled: page.confirmed = !page.confirmed
                }
            }
        }

        CheckBox {
            objectName: "restoreOriginalPath"
            visible: page.advanced
            text: frame.zelTr(qsTr("Restore original path"))
            checked: page.restoreOriginalPath
            onToggled: page.restoreOriginalPath = !page.restoreOriginalPath
        }
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.left: parent.left
            objectName: "previous"
            text: frame.zelTr(qsTr("PREVIOUS"))
            onClicked: page.pageChanged("screens/scan-recover/select-files.qml")
        }

        TextButton {
            anchors.right: parent.right
            objectName: "next"
            primary: true
            enabled: recoverModel.targetDir !== "" && (!page.onScannedDrive || page.confirmed)
            text: frame.zelTr(qsTr("RECOVER"))
            onClicked: page.recover()
        }
    }
}
