import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Connection lost"))
    message: frame.zelTr(qsTr("The connection to the device was lost during the test. Check its cable, connect it again and test it again."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
