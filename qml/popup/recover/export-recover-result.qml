import QtQuick
import QtQuick.Dialogs
import QtCore
import Models 1.0
import "../../widgets"

// The folder and the formats of the list of recovered files; OK hands them
// to the manager, the page starts the export.
DialogBox {
    id: dialog

    property string folder: recoverModel.targetDir
    property var formats: [true, false, false]

    width: 560
    title: frame.zelTr(qsTr("Export the recovered files list"))
    message: frame.zelTr(qsTr("The list is saved in the folder below, in each format chosen."))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: MainView.DialogResultCancel },
              { text: frame.zelTr(qsTr("EXPORT")), action: MainView.DialogResultOk }]

    onFinished: (action) => {
        if (action === MainView.DialogResultOk)
            zelManager.saveExportRecoverResultOptions(folder, formats[0], formats[1], formats[2])
    }

    Row {
        width: parent.width
        spacing: 10
        bottomPadding: 12

        Text {
            objectName: "exportFolder"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - chooseButton.width - 10
            text: dialog.folder
            elide: Text.ElideMiddle
            color: appPalette.text
            font { family: "Lato"; pixelSize: 14 }
        }

        TextButton {
            id: chooseButton

            text: frame.zelTr(qsTr("CHANGE"))
            onClicked: folderDialog.open()
        }
    }

    Row {
        spacing: 24
        bottomPadding: 12

        Repeater {
            model: ["CSV", "XML", "XLSX"]

            delegate: CheckBox {
                required property string modelData
                required property int index

                objectName: "format" + modelData
                text: modelData
                checked: dialog.formats[index]
                onToggled: {
                    const formats = dialog.formats.slice()
                    formats[index] = !formats[index]
                    dialog.formats = formats
                }
            }
        }
    }

    FolderDialog {
        id: folderDialog

        currentFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
        onAccepted: dialog.folder = util.extractPath(String(selectedFolder))
    }
}
