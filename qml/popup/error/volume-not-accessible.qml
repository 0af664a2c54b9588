import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Volume not accessible"))
    message: frame.zelTr(qsTr("The device or volume could not be opened. Make sure it is connected and that the program has permission to read it."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
