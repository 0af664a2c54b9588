import QtQuick
import QtQuick.Controls
import Models 1.0
import Controllers 1.0
import "../../colors.js" as Colors
import "../../widgets"

// Fourth step of a recovery: the found files, by type, path, date, search or
// selection. A column of folders, the files of the folder clicked, and the
// preview of the file clicked; the files ticked are recovered next.
BasePage {
    id: page

    // The folder row whose files are shown, -1 for none.
    property int folderIndex: -1

    title: frame.zelTr(qsTr("Select files to recover"))
    subtitle: zelManager.driveDescription
    totalPages: 6
    currentPage: 4

    // Why the dialog now showing was opened.
    QtObject {
        id: actionSource

        readonly property int none: 0
        readonly property int noFilesFound: 1
        readonly property int cannotFindFiles: 2
        readonly property int deviceUnplugged: 3
        property int current: none
    }

    function openDialog(reason, source) {
        actionSource.current = reason
        frame.showDialog(source)
    }

    function showFolder(index) {
        folderIndex = index
        scanListController.lastFolderIndex = index
        scanListController.updateFiles(index)
        fileList.currentIndex = -1
    }

    // The file value shown in the chosen column.
    function columnValue(file) {
        switch (scanListController.fileColumn) {
        case ScanListController.DateCreatedColumn:
            return util.formatFileDate(file.dateCreated)
        case ScanListController.DateModifiedColumn:
            return util.formatFileDate(file.dateModified)
        case ScanListController.DateLastOpenedColumn:
            return util.formatFileDate(file.dateLastOpened)
        case ScanListController.SizeColumn:
            return util.formatFileSize(file.fileSize)
        case ScanListController.TypeColumn:
            return file.mimeType
        default:
            return scanListController.integrityName(file.integrity)
        }
    }

    // The Path and Selected views show the folders: a file row there shows
    // only the name; the other views show where the file was found.
    function shownName(path) {
        const view = scanListController.currentView
        if (view === ScanListController.PathView || view === ScanListController.SelectedView)
            return path.replace(/^.*[\/\\]/, "")
        return path
    }

    function leave(pagePath) {
        zelManager.stopTask()
        page.pageChanged(pagePath)
    }

    onPageReady: {
        zelManager.reset(false, false)
        zelManager.setCurrentModel(recoverModel)
        recoverModel.softReset()
        folderIndex = -1
        if (previousPage === "screens/scan-recover/select-directory"
                && scanListController.currentView === ScanListController.SearchView)
            searchField.text = scanListController.lastSearchString()
        if (scanListController.foundFiles === 0)
            openDialog(actionSource.noFilesFound, "scan/no-files-found")
    }

    onDialogResult: (action) => {
        const reason = actionSource.current
        actionSource.current = actionSource.none
        switch (reason) {
        case actionSource.noFilesFound:
        case actionSource.deviceUnplugged:
            leave("screens/scan-recover/select-drive.qml")
            break
        case actionSource.cannotFindFiles:
            if (action === MainView.DialogResultSelectDevice)
                leave("screens/scan-recover/select-drive.qml")
            else if (action === MainView.DialogResultInLabRecovery)
                frame.showDialog("recover/in-lab-recovery")
            break
        }
    }

    Connections {
        target: scanListController

        function onCurrentViewChanged() {
            page.folderIndex = -1
        }
    }

    // The scanned drive went away: its files cannot be read any more.
    DriveGoneWatch {
        onGone: {
            if (actionSource.current === actionSource.none)
                page.openDialog(actionSource.deviceUnplugged, "recover/device-unplugged")
        }
    }

    // A short pause after a click, so that moving through the list does not
    // start a preview per line.
    Timer {
        id: previewTimer

        interval: 300
        onTriggered: preview.file = scanListController.getFile(fileList.currentIndex)
    }

    gap: CheckBox {
        objectName: "selectAll"
        anchors.verticalCenter: parent.verticalCenter
        checked: scanListController.foundFiles > 0 && scanListController.filesSelected === scanListController.foundFiles
        partial: scanListController.filesSelected > 0
        text: frame.zelTr(qsTr("Select all (%1 files found, %2 selected)"))
                .arg(util.formatItemsNumber(scanListController.foundFiles))
                .arg(util.formatItemsNumber(scanListController.filesSelected))
        onToggled: scanListController.selectAllItems(!checked)
    }

    TabBar {
        id: tabs

        objectName: "tabs"
        anchors { left: parent.left; top: parent.top }
        current: scanListController.currentView
        tabs: [
            { value: ScanListController.TypeView, title: frame.zelTr(qsTr("Type")) },
            { value: ScanListController.PathView, title: frame.zelTr(qsTr("Path")) },
            { value: ScanListController.DateView, title: frame.zelTr(qsTr("Date")) },
            { value: ScanListController.SearchView, title: frame.zelTr(qsTr("Search")) },
            { value: ScanListController.SelectedView, title: frame.zelTr(qsTr("Selected")) }
        ]
        onSelected: (value) => scanListController.currentView = value
    }

    SplitView {
        id: columns

        anchors { left: parent.left; right: parent.right; top: tabs.bottom; bottom: parent.bottom }
        orientation: Qt.Horizontal

        // Folders: the rows of the current view, indented by level.
        Rectangle {
            objectName: "folderColumn"
            SplitView.minimumWidth: 200
            SplitView.preferredWidth: Math.max(200, columns.width * 0.26)
            color: Colors.panel
            border { width: 1; color: Colors.line }

            // The Date view groups by one of three dates; the Search view asks.
            Item {
                id: folderHeader

                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 1 }
                height: scanListController.currentView === ScanListController.DateView
                        || scanListController.currentView === ScanListController.SearchView ? 40 : 0
                visible: height > 0
                clip: true

                Text {
                    objectName: "dateGrouping"
                    anchors { left: parent.left; leftMargin: 10; right: parent.right; verticalCenter: parent.verticalCenter }
                    visible: scanListController.currentView === ScanListController.DateView
                    text: scanListController.folderDateColumnName(scanListController.folderDateColumn) + mainView.translate + " \u25be"
                    elide: Text.ElideRight
                    color: Colors.accent
                    font { family: "Lato"; pixelSize: 13; weight: Font.Bold }

                    TapHandler {
                        onTapped: scanListController.folderDateColumn = (scanListController.folderDateColumn + 1) % 3
                    }
                }

                Rectangle {
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 6 }
                    visible: scanListController.currentView === ScanListController.SearchView
                    height: 28
                    radius: 4
                    border { width: 1; color: Colors.line }

                    TextInput {
                        id: searchField

                        objectName: "searchField"
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 8; rightMargin: 8 }
                        clip: true
                        color: appPalette.text
                        font { family: "Lato"; pixelSize: 13 }
                        onAccepted: scanListController.search(text)

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: searchField.text === "" && !searchField.activeFocus
                            text: frame.zelTr(qsTr("Search by name, then Enter"))
                            color: appPalette.textDisabled
                            font: searchField.font
                        }
                    }
                }
            }

            ListView {
                id: folderList

                objectName: "folderList"
                anchors { left: parent.left; right: parent.right; top: folderHeader.bottom; bottom: parent.bottom; margins: 1 }
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: scanListController.folders

                delegate: Rectangle {
                    id: folderRow

                    required property var modelData
                    required property int index

                    objectName: "folder" + index
                    width: ListView.view.width
                    height: 30
                    color: index === page.folderIndex ? appPalette.lightGray : "transparent"

                    Row {
                        anchors { left: parent.left; leftMargin: 6 + folderRow.modelData.levelOffset * 16; verticalCenter: parent.verticalCenter }
                        spacing: 6

                        Text {
                            objectName: "expand"
                            width: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: folderRow.modelData.hasChildren ? (folderRow.modelData.expanded ? "\u25be" : "\u25b8") : ""
                            color: appPalette.textGray
                            font { family: "Lato"; pixelSize: 14 }

                            TapHandler {
                                onTapped: scanListController.updateExpand(folderRow.index)
                            }
                        }

                        CheckBox {
                            objectName: "check"
                            anchors.verticalCenter: parent.verticalCenter
                            checked: folderRow.modelData.selection === 2
                            partial: folderRow.modelData.selection === 1
                            onToggled: scanListController.updateFolderSelection(folderRow.index, folderRow.index === page.folderIndex)
                        }

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: folderRow.width - x - 60
                            text: folderRow.modelData.title
                            elide: Text.ElideRight
                            color: appPalette.text
                            font { family: "Lato"; pixelSize: 13 }
                        }
                    }

                    Text {
                        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        text: util.formatItemsNumber(folderRow.modelData.total)
                        color: appPalette.textGray
                        font { family: "Lato"; pixelSize: 12 }
                    }

                    TapHandler {
                        onTapped: page.showFolder(folderRow.index)
                    }
                }
            }
        }

        // Files of the folder clicked, sorted by name or by the chosen column.
        Rectangle {
            objectName: "fileColumn"
            SplitView.minimumWidth: 300
            SplitView.fillWidth: true
            color: Colors.panel
            border { width: 1; color: Colors.line }

            Rectangle {
                id: fileHeader

                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 1 }
                height: 34
                color: Colors.background

                CheckBox {
                    id: headerCheck

                    objectName: "headerCheck"
                    anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                    enabled: page.folderIndex >= 0
                    checked: page.folderIndex >= 0 && scanListController.headerFileSelection === 2
                    partial: page.folderIndex >= 0 && scanListController.headerFileSelection === 1
                    onToggled: scanListController.updateHeaderFileSelection(page.folderIndex)
                }

                Text {
                    objectName: "nameHeader"
                    anchors { left: headerCheck.right; leftMargin: 26; verticalCenter: parent.verticalCenter }
                    text: frame.zelTr(qsTr("Name")) + (scanListController.nameSelected
                                                         ? (scanListController.isAscendingOrder ? " \u25b4" : " \u25be") : "")
                    color: appPalette.text
                    font { family: "Lato"; pixelSize: 13; weight: Font.Bold }

                    TapHandler {
                        onTapped: scanListController.nameSelected = true
                    }
                }

                Row {
                    anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    spacing: 6

                    Text {
                        objectName: "columnHeader"
                        width: 120
                        horizontalAlignment: Text.AlignRight
                        text: scanListController.fileColumnName(scanListController.fileColumn) + mainView.translate
                              + (!scanListController.nameSelected ? (scanListController.isAscendingOrder ? " \u25b4" : " \u25be") : "")
                        elide: Text.ElideRight
                        color: appPalette.text
                        font { family: "Lato"; pixelSize: 13; weight: Font.Bold }

                        TapHandler {
                            onTapped: {
                                if (scanListController.nameSelected)
                                    scanListController.nameSelected = false
                                else
                                    scanListController.changeOrder()
                            }
                        }
                    }

                    // The next column: dates, size, type, integrity.
                    Text {
                        objectName: "nextColumn"
                        text: "\u21c4"
                        color: Colors.accent
                        font { family: "Lato"; pixelSize: 14 }

                        TapHandler {
                            onTapped: scanListController.fileColumn = (scanListController.fileColumn + 1) % 6
                        }
                    }

                    Rectangle {
                        objectName: "colorInfo"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        radius: 8
                        border { width: 1; color: Colors.accent }

                        Text {
                            anchors.centerIn: parent
                            text: "i"
                            color: Colors.accent
                            font { family: "Lato"; pixelSize: 11; weight: Font.Bold }
                        }

                        TapHandler {
                            onTapped: frame.showDialog("recover/color-info")
                        }
                    }
                }
            }

            ListView {
                id: fileList

                objectName: "fileList"
                anchors { left: parent.left; right: parent.right; top: fileHeader.bottom; bottom: parent.bottom; margins: 1 }
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                currentIndex: -1
                model: scanListController.files
                onCurrentIndexChanged: previewTimer.restart()

                delegate: Rectangle {
                    id: fileRow

                    required property var modelData
                    required property int index

                    objectName: "file" + index
                    width: ListView.view.width
                    height: 28
                    color: ListView.isCurrentItem ? appPalette.lightGray : "transparent"

                    CheckBox {
                        id: fileCheck

                        objectName: "check"
                        anchors { left: parent.left; leftMargin: 7; verticalCenter: parent.verticalCenter }
                        checked: fileRow.modelData.selected
                        onToggled: scanListController.updateFileSelection(fileRow.index, page.folderIndex)
                    }

                    Rectangle {
                        id: integrityDot

                        anchors { left: fileCheck.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
                        width: 10
                        height: 10
                        radius: 5
                        color: Colors.integrity[fileRow.modelData.integrity] || Colors.integrity[0]
                    }

                    Text {
                        anchors { left: integrityDot.right; leftMargin: 8; right: valueText.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        text: page.shownName(fileRow.modelData.fileName)
                        elide: Text.ElideMiddle
                        color: fileRow.modelData.deleteStatus ? appPalette.textGray : appPalette.text
                        font { family: "Lato"; pixelSize: 13 }
                    }

                    Text {
                        id: valueText

                        anchors { right: parent.right; rightMargin: 30; verticalCenter: parent.verticalCenter }
                        width: 130
                        horizontalAlignment: Text.AlignRight
                        text: page.columnValue(fileRow.modelData)
                        elide: Text.ElideRight
                        color: appPalette.textGray
                        font { family: "Lato"; pixelSize: 12 }
                    }

                    TapHandler {
                        onTapped: fileList.currentIndex = fileRow.index
                    }
                }
            }
        }

        PreviewPane {
            id: preview

            objectName: "preview"
            SplitView.minimumWidth: 230
            SplitView.preferredWidth: Math.max(230, columns.width * 0.26)
        }
    }

    navigation: Item {
        height: 40

        TextButton {
            id: previousButton

            anchors.left: parent.left
            objectName: "previous"
            text: frame.zelTr(qsTr("PREVIOUS"))
            onClicked: page.leave("screens/scan-recover/select-drive.qml")
        }

        Column {
            anchors { left: previousButton.right; leftMargin: 20; verticalCenter: parent.verticalCenter }
            spacing: 2

            Text {
                objectName: "totalSize"
                text: frame.zelTr(qsTr("Total size %1")).arg(util.formatFileSize(scanListController.selectedFilesSize))
                color: appPalette.text
                font { family: "Lato"; pixelSize: 14 }
            }

            Text {
                objectName: "cannotFindFiles"
                text: frame.zelTr(qsTr("Can't find your files?"))
                color: Colors.accent
                font { family: "Lato"; pixelSize: 13; underline: true }

                TapHandler {
                    onTapped: page.openDialog(actionSource.cannotFindFiles, "recover/cannot-find-files")
                }
            }
        }

        TextButton {
            anchors.right: parent.right
            objectName: "next"
            primary: true
            enabled: scanListController.filesSelected > 0
            text: frame.zelTr(qsTr("NEXT"))
            onClicked: page.leave("screens/scan-recover/select-directory.qml")
        }
    }
}
