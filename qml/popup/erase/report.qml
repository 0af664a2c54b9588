import QtQuick
import Models 1.0
import "../../widgets"

// The raw content of the erased device, 16 bytes a line: any place of it can
// be looked at, and scrolling reads on.
DialogBox {
    id: dialog

    width: 760
    title: frame.zelTr(qsTr("Erase report"))
    message: zelManager.driveDescription
    buttons: [{ text: frame.zelTr(qsTr("CLOSE")), action: MainView.DialogResultOk }]

    EraseReportModel {
        id: report

        size: zelManager.driveInfo ? zelManager.driveInfo.size : 0
        device: zelManager.driveInfo ? zelManager.driveInfo.path : ""
    }

    Row {
        width: parent.width
        spacing: 12

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: frame.zelTr(qsTr("Position"))
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 13 }
        }

        // A bar to click: where in the device to look.
        Rectangle {
            objectName: "position"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 80
            height: 10
            radius: 5
            color: appPalette.lightGray

            Rectangle {
                id: marker

                width: 10
                height: 10
                radius: 5
                color: appPalette.text
            }

            MouseArea {
                anchors.fill: parent
                onClicked: (mouse) => {
                    const position = Math.round(1000 * mouse.x / width)
                    marker.x = mouse.x - marker.width / 2
                    report.setPosition(Math.max(0, Math.min(1000, position)))
                    lines.positionViewAtBeginning()
                }
            }
        }
    }

    ListView {
        id: lines

        objectName: "lines"
        width: parent.width
        height: 360
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: report.lines

        onAtYEndChanged: {
            if (atYEnd && contentHeight > height && report.postLoad())
                positionViewAtIndex(count - 1 - 128, ListView.End)
        }
        onAtYBeginningChanged: {
            if (atYBeginning && contentHeight > height && report.preLoad())
                positionViewAtIndex(128, ListView.Beginning)
        }

        delegate: Text {
            required property var modelData

            text: modelData.line
            color: appPalette.text
            font { family: "monospace"; pixelSize: 12 }
        }
    }
}
