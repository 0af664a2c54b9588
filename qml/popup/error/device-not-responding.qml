import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Device not responding"))
    message: frame.zelTr(qsTr("The device stopped responding. It may be damaged; check its connection and try again."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
