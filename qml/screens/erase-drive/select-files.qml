import QtQuick
import Models 1.0
import "../../colors.js" as Colors
import "../../widgets"

// Third step of a file erase: a tree of the volume in which folders and
// files are checked. A checked folder stands for everything in it.
BasePage {
    id: page

    // Grows with every change of a check mark, so that bindings that ask the
    // model about the marks are evaluated again.
    property int marks: 0
    property bool unplugged: false
    property bool ascending: true
    property int sortKey: FileTreeModel.SortName

    title: frame.zelTr(qsTr("Select folders and files to erase"))
    subtitle: zelManager.driveDescription
    totalPages: 6 + eraseModel.mode
    currentPage: 3

    readonly property var columns: [
        { title: QT_TR_NOOP("Name"), key: FileTreeModel.SortName, width: 0 },
        { title: QT_TR_NOOP("Date modified"), key: FileTreeModel.SortDate, width: 170 },
        { title: QT_TR_NOOP("Type"), key: FileTreeModel.SortType, width: 200 },
        { title: QT_TR_NOOP("Size"), key: FileTreeModel.SortSize, width: 100 }
    ]

    function toggleChecked(item) {
        item.checked = !item.checked
        fileTreeModel.setChildrenChecked(item, item.checked)
        fileTreeModel.updateTreeCheckedState(item)
        marks++
    }

    function toggleAll() {
        if (fileTreeModel.allItemsChecked())
            fileTreeModel.unselectAll()
        else
            fileTreeModel.selectAll()
        marks++
    }

    // Shows or hides a folder's entries; they are read the first time.
    function toggleOpen(item) {
        if (item.childrenAdded) {
            item.childrenAdded = false
            fileTreeModel.setChildrenExpanded(item, false)
            fileTreeModel.updateDisplayList()
            return
        }
        item.childrenAdded = true
        fileTreeModel.updateChildren(item)
    }

    function sortBy(key) {
        ascending = key === sortKey ? !ascending : true
        sortKey = key
        switch (key) {
        case FileTreeModel.SortDate:
            fileTreeModel.sortByDate(ascending)
            break
        case FileTreeModel.SortType:
            fileTreeModel.sortByType(ascending)
            break
        case FileTreeModel.SortSize:
            fileTreeModel.sortBySize(ascending)
            break
        default:
            fileTreeModel.sortByName(ascending)
        }
    }

    function next() {
        frame.showDialog("erase/loading")
        fileTreeModel.updateFileList()
    }

    function back() {
        fileTreeModel.clear()
        page.pageChanged("screens/erase-drive/select-drive.qml")
    }

    onDialogResult: (action) => {
        if (unplugged) {
            unplugged = false
            back()
        } else if (action === MainView.DialogResultCancel) {
            fileTreeModel.abortUpdate = true
        }
    }

    DriveGoneWatch {
        onGone: {
            page.unplugged = true
            frame.showDialog("erase/device-unplugged")
        }
    }

    Connections {
        target: fileTreeModel

        function onUpdateChildrenFinished(aborted) {
            fileTreeModel.updateDisplayList()
        }

        function onUpdateFinished() {
            frame.hideDialog()
            const files = fileTreeModel.selectedItems()
            if (files.length === 0)
                return
            eraseModel.setFileList(files)
            eraseModel.setFilesTotalSize(fileTreeModel.filesTotalSize())
            eraseModel.estimationTime = zelManager.estimationTimeForErasing(zelManager.driveInfo, fileTreeModel.filesTotalSize(),
                                                                            EraseModel.Advanced)
            page.pageChanged("screens/erase-drive/select-erase-pattern.qml")
        }

        function onUpdateCanceled() {
            frame.hideDialog()
        }
    }

    gap: CheckBox {
        objectName: "selectAll"
        anchors.verticalCenter: parent.verticalCenter
        checked: page.marks >= 0 && fileTreeModel.allItemsChecked()
        partial: page.marks >= 0 && fileTreeModel.hasItemChecked()
        text: frame.zelTr(qsTr("Select all"))
        onToggled: page.toggleAll()
    }

    Row {
        id: shortcuts

        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: fileTreeModel.shortcuts.length > 0 ? 36 : 0
        visible: height > 0
        spacing: 8

        Repeater {
            model: fileTreeModel.shortcuts

            delegate: TextButton {
                required property var modelData

                objectName: "shortcut:" + modelData.path
                implicitHeight: 28
                text: modelData.name
                onClicked: {
                    const row = fileTreeModel.reveal(modelData.path)
                    if (row >= 0)
                        tree.positionViewAtIndex(row, ListView.Beginning)
                }
            }
        }
    }

    Row {
        id: header

        anchors { left: parent.left; right: parent.right; top: shortcuts.bottom; topMargin: shortcuts.visible ? 6 : 0 }
        height: 28

        Repeater {
            model: page.columns

            delegate: Text {
                required property var modelData

                width: modelData.width > 0 ? modelData.width : header.width - 470
                height: header.height
                verticalAlignment: Text.AlignVCenter
                text: frame.zelTr(qsTr(modelData.title)) + (page.sortKey === modelData.key ? (page.ascending ? " \u25B2" : " \u25BC") : "")
                color: appPalette.textGray
                font { family: "Lato"; pixelSize: 12; weight: Font.Bold }

                MouseArea {
                    anchors.fill: parent
                    onClicked: page.sortBy(modelData.key)
                }
            }
        }
    }

    ListView {
        id: tree

        objectName: "tree"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: fileTreeModel

        delegate: Rectangle {
            id: line

            required property int index
            required property string fileModifiedDate
            required property string fileType
            required property string fileSize
            readonly property TreeItemModel item: fileTreeModel.get(index)

            objectName: "row:" + item.filePath
            width: ListView.view.width
            height: 30
            color: index % 2 ? Colors.background : Colors.panel

            Row {
                anchors.verticalCenter: parent.verticalCenter

                Item {
                    width: header.width - 470
                    height: line.height

                    Row {
                        x: line.item.levelOffset
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6

                        Text {
                            objectName: "open"
                            width: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: line.item.loading ? "\u2026" : line.item.hasChildren ? (line.item.childrenAdded ? "\u25BE" : "\u25B8") : ""
                            color: appPalette.textGray
                            font { family: "Lato"; pixelSize: 14 }

                            MouseArea {
                                anchors.fill: parent
                                enabled: line.item.hasChildren && line.index > 0
                                onClicked: page.toggleOpen(line.item)
                            }
                        }

                        CheckBox {
                            objectName: "check"
                            visible: line.index > 0 && !line.item.mountPoint
                            checked: line.item.checked
                            partial: line.item.partiallyChecked
                            onToggled: page.toggleChecked(line.item)
                        }

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: line.item.displayName.replace(/\n/g, "\u21B5") + (line.item.symbolicLink ? " \u2192" : "")
                            elide: Text.ElideRight
                            color: line.item.mountPoint ? appPalette.textDisabled : appPalette.text
                            font { family: "Lato"; pixelSize: 13; weight: line.item.directory ? Font.Bold : Font.Normal }
                        }
                    }
                }

                Repeater {
                    model: [[line.fileModifiedDate, 170], [line.fileType, 200], [line.fileSize, 100]]

                    delegate: Text {
                        required property var modelData

                        width: modelData[1]
                        anchors.verticalCenter: parent.verticalCenter
                        text: line.index > 0 ? modelData[0] : ""
                        elide: Text.ElideRight
                        color: appPalette.textGray
                        font { family: "Lato"; pixelSize: 12 }
                    }
                }
            }
        }
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.left: parent.left
            objectName: "previous"
            text: frame.zelTr(qsTr("PREVIOUS"))
            onClicked: page.back()
        }

        TextButton {
            anchors.right: parent.right
            objectName: "next"
            primary: true
            enabled: page.marks >= 0 && fileTreeModel.hasItemChecked()
            text: frame.zelTr(qsTr("NEXT"))
            onClicked: page.next()
        }
    }
}
