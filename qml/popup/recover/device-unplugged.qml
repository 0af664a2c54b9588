import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Device unplugged"))
    message: frame.zelTr(qsTr("The scanned device was disconnected, so its files cannot be recovered. Connect it again and select it to continue."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
