import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Connection lost"))
    message: frame.zelTr(qsTr("The connection to the device was lost. Check its cable and connect it again."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
