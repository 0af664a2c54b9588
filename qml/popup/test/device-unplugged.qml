import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Device unplugged"))
    message: frame.zelTr(qsTr("The device was disconnected, so it could not be tested. Connect it again and select it to test it."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
