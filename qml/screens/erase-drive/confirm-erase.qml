import QtQuick
import Models 1.0
import "../../colors.js" as Colors
import "../../widgets"

// The last look before erasing: what will be erased, how, and a check box
// that the user understands it cannot be undone.
BasePage {
    id: page

    readonly property bool advanced: eraseModel.mode === EraseModel.Advanced
    readonly property string deviceWord: zelManager.driveInfo && zelManager.driveInfo.isPartition()
                                         ? frame.zelTr(qsTr("volume")) : frame.zelTr(qsTr("device"))
    property bool understood: false
    property bool unplugged: false

    title: frame.zelTr(qsTr("Confirm erase"))
    subtitle: zelManager.driveDescription
    totalPages: 6 + eraseModel.mode
    currentPage: 4 + eraseModel.mode

    onPageReady: understood = false

    onDialogResult: {
        if (unplugged) {
            unplugged = false
            page.pageChanged("screens/erase-drive/select-drive.qml")
        }
    }

    DriveGoneWatch {
        onGone: {
            page.unplugged = true
            frame.showDialog("erase/device-unplugged")
        }
    }

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        spacing: 14

        Text {
            objectName: "selection"
            width: parent.width
            text: page.advanced ? eraseModel.currentEraseInfo() + zelManager.driveDescription
                                  + " (" + util.formatFileSize(eraseModel.filesTotalSize()) + ")"
                                : zelManager.driveDescription
            wrapMode: Text.WordWrap
            color: appPalette.text
            font { family: "Lato"; pixelSize: 18; weight: Font.Bold }
        }

        TextButton {
            objectName: "fileList"
            visible: page.advanced
            text: frame.zelTr(qsTr("VIEW ITEMS"))
            onClicked: frame.showDialog("erase/file-list")
        }

        Text {
            objectName: "method"
            width: parent.width
            text: eraseModel.pattern === EraseModel.Customized ? eraseModel.patternCustomName + ": " + eraseModel.patternCustomDescription
                                                               : eraseModel.patternName(eraseModel.pattern)
            wrapMode: Text.WordWrap
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 15 }
        }

        Text {
            objectName: "warning"
            width: parent.width
            text: page.advanced ? frame.zelTr(qsTr("Performing this action will irreversibly erase selected items."))
                                : frame.zelTr(qsTr("Performing this action will irreversibly erase all data on this %1.\n%2"))
                                  .arg(page.deviceWord)
                                  .arg(frame.zelTr(qsTr("As soon as you start this action, your volume data will be inaccessible.")))
            wrapMode: Text.WordWrap
            color: Colors.error
            font { family: "Lato"; pixelSize: 15 }
        }

        CheckBox {
            objectName: "understood"
            checked: page.understood
            text: page.advanced ? frame.zelTr(qsTr("I understand that proceding will erase these items"))
                                : frame.zelTr(qsTr("I understand that proceding will erase all data on this %1")).arg(page.deviceWord)
            onToggled: page.understood = !page.understood
        }
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.left: parent.left
            objectName: "previous"
            text: frame.zelTr(qsTr("PREVIOUS"))
            onClicked: page.pageChanged("screens/erase-drive/select-erase-pattern.qml")
        }

        TextButton {
            anchors.right: parent.right
            objectName: "next"
            primary: true
            enabled: page.understood
            text: frame.zelTr(qsTr("ERASE"))
            onClicked: page.pageChanged("screens/erase-drive/erasing-drive.qml")
        }
    }
}
