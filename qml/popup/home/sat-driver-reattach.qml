import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Reconnect the device"))
    message: frame.zelTr(qsTr("Disconnect the device and connect it again so that the program can read its S.M.A.R.T. data."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
