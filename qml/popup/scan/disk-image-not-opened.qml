import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Disk image not opened"))
    message: frame.zelTr(qsTr("The file could not be opened as a disk image. Make sure it exists, can be read and is not empty."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
