import QtQuick
import Models 1.0
import "../../colors.js" as Colors
import "../../widgets"

// The report of the last drive test: the disk, the verdict (the dialog's user
// data, empty when the test reached none) and one line per S.M.A.R.T.
// attribute, failed attributes in colour.
DialogBox {
    id: dialog

    readonly property var columns: [
        { title: QT_TR_NOOP("ID"), role: "id", width: 40 },
        { title: QT_TR_NOOP("Attribute"), role: "name", width: 210 },
        { title: QT_TR_NOOP("Value"), role: "value", width: 60 },
        { title: QT_TR_NOOP("Worst"), role: "worst", width: 60 },
        { title: QT_TR_NOOP("Threshold"), role: "threshold", width: 80 },
        { title: QT_TR_NOOP("Type"), role: "type", width: 80 },
        { title: QT_TR_NOOP("Updated"), role: "updated", width: 80 },
        { title: QT_TR_NOOP("When failed"), role: "stateFailed", width: 100 },
        { title: QT_TR_NOOP("Raw value"), role: "rawValue", width: 130 }
    ]

    function lineColor(status) {
        switch (status) {
        case TestInfo.PreFail:
            return Colors.error
        case TestInfo.Fail:
            return Colors.warning
        default:
            return appPalette.text
        }
    }

    width: 900
    title: frame.zelTr(qsTr("Test report"))
    buttons: [{ text: frame.zelTr(qsTr("CLOSE")), action: MainView.DialogResultOk }]

    Column {
        bottomPadding: 12
        spacing: 4

        Repeater {
            model: [
                [QT_TR_NOOP("Model:"), testReportListModel.model],
                [QT_TR_NOOP("Serial number:"), testReportListModel.serial],
                [QT_TR_NOOP("Size:"), testReportListModel.size],
                [QT_TR_NOOP("Finished:"), Qt.formatDateTime(testReportListModel.finishedDate, Qt.DefaultLocaleShortDate)],
                [QT_TR_NOOP("Device status:"), frame.dialogUserData() || ""],
                [QT_TR_NOOP("Test status:"), testReportListModel.statusMsg]
            ]

            delegate: Row {
                required property var modelData

                visible: modelData[1] !== ""
                spacing: 16

                Text {
                    width: 120
                    text: frame.zelTr(qsTr(modelData[0]))
                    color: appPalette.textGray
                    font { family: "Lato"; pixelSize: 13 }
                }

                Text {
                    text: modelData[1]
                    color: appPalette.text
                    font { family: "Lato"; pixelSize: 13 }
                }
            }
        }
    }

    Row {
        Repeater {
            model: dialog.columns

            delegate: Text {
                required property var modelData

                width: modelData.width
                text: frame.zelTr(qsTr(modelData.title))
                elide: Text.ElideRight
                color: appPalette.textGray
                font { family: "Lato"; pixelSize: 12; weight: Font.Bold }
            }
        }
    }

    ListView {
        objectName: "reportLines"
        width: parent.width
        height: 300
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: testReportListModel.testReportList

        delegate: Row {
            id: line

            required property var modelData

            height: 24

            Repeater {
                model: dialog.columns

                delegate: Text {
                    required property var modelData

                    anchors.verticalCenter: parent.verticalCenter
                    width: modelData.width
                    text: String(line.modelData[modelData.role])
                    elide: Text.ElideRight
                    color: dialog.lineColor(line.modelData.status)
                    font { family: "Lato"; pixelSize: 13 }
                }
            }
        }
    }
}
