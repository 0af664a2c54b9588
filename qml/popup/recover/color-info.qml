import QtQuick
import Models 1.0
import Controllers 1.0
import "../../colors.js" as Colors
import "../../widgets"

// What the colours of the found files' integrity mean.
DialogBox {
    width: 520
    title: frame.zelTr(qsTr("Integrity of found files"))
    buttons: [{ text: frame.zelTr(qsTr("CLOSE")), action: MainView.DialogResultOk }]

    Column {
        width: parent.width
        spacing: 10

        Repeater {
            model: [
                { integrity: ScanListController.GoodIntegrity, text: QT_TR_NOOP("The file's contents were found whole and are very likely intact.") },
                { integrity: ScanListController.DamagedIntegrity, text: QT_TR_NOOP("Parts of the file were overwritten or could not be read; it may open with flaws.") },
                { integrity: ScanListController.UnrecoverableIntegrity, text: QT_TR_NOOP("The file's contents are gone; only its name and size were found.") },
                { integrity: ScanListController.UnknownIntegrity, text: QT_TR_NOOP("The state of the file's contents is not known.") }
            ]

            delegate: Row {
                required property var modelData

                width: parent.width
                spacing: 12

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    radius: 7
                    color: Colors.integrity[modelData.integrity]
                }

                Text {
                    width: parent.width - 26
                    wrapMode: Text.WordWrap
                    text: "<b>" + scanListController.integrityName(modelData.integrity) + "</b>: "
                          + frame.zelTr(qsTr(modelData.text))
                    color: appPalette.text
                    font { family: "Lato"; pixelSize: 14 }
                }
            }
        }
    }
}
