import QtQuick
import "../colors.js" as Colors

// The preview of the found file the user clicked (`file`, a FileListModel,
// or null). Until previews are produced it names the file and says that no
// preview is available; a preview viewer takes `file` from here.
Rectangle {
    id: pane

    property var file: null

    color: Colors.panel
    border { width: 1; color: Colors.line }

    Column {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
        spacing: 8

        Text {
            objectName: "noPreview"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: frame.zelTr(qsTr("No preview available"))
            wrapMode: Text.WordWrap
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }

        Text {
            objectName: "previewName"
            width: parent.width
            visible: pane.file !== null
            horizontalAlignment: Text.AlignHCenter
            text: pane.file ? pane.file.fileName : ""
            wrapMode: Text.WrapAnywhere
            color: appPalette.text
            font { family: "Lato"; pixelSize: 13; weight: Font.Bold }
        }

        Text {
            width: parent.width
            visible: pane.file !== null
            horizontalAlignment: Text.AlignHCenter
            text: pane.file ? util.formatFileSize(pane.file.fileSize) : ""
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 13 }
        }
    }
}
