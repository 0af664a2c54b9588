import QtQuick
import "../colors.js" as Colors

// The preview of the found file the user clicked (`file`, a FileListModel,
// or null): the manager reads the file from the device and tells when a
// preview is ready. Pictures and documents are shown as pictures, text as a
// page drawn by the "PixmapProvider", audio and video in a player; files the
// manager does not preview are named, with a word that none is available.
Rectangle {
    id: pane

    property var file: null
    // What the manager made ready for `file`: its type and location.
    property string previewType
    property string previewSource

    onFileChanged: {
        previewType = ""
        previewSource = ""
        if (file !== null)
            zelManager.startPreview(file)
    }

    color: Colors.panel
    border { width: 1; color: Colors.line }

    Connections {
        target: zelManager

        function onPreviewAvailable(fileType, filePath) {
            if (pane.file === null)
                return
            pane.previewType = fileType
            pane.previewSource = filePath
        }
    }

    Image {
        id: picture

        objectName: "previewImage"
        anchors { fill: parent; margins: 12 }
        visible: status === Image.Ready
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        source: pane.previewType.startsWith("image") ? pane.previewSource
              : pane.previewType.startsWith("text") ? "image://PixmapProvider/" + pane.previewSource
              : ""
    }

    Loader {
        id: player

        objectName: "previewPlayer"
        anchors { fill: parent; margins: 12 }
        active: pane.previewType.startsWith("audio") || pane.previewType.startsWith("video")
        source: "MediaView.qml"
        onLoaded: item.source = Qt.binding(() => pane.previewSource)
    }

    Column {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
        visible: !picture.visible && !player.active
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
