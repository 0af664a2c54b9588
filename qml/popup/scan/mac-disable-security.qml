import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("System protection is active"))
    message: frame.zelTr(qsTr("The system protection of this computer keeps the program from reading the device. Turn it off, restart the computer and try again."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
