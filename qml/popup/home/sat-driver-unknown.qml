import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Device not supported"))
    message: frame.zelTr(qsTr("The program cannot read S.M.A.R.T. data through the USB bridge of this device."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
