import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Device unplugged"))
    message: frame.zelTr(qsTr("The device was disconnected, so it cannot be scanned. Connect it again and select it to continue."))
    buttons: [{ text: frame.zelTr(qsTr("REFRESH")), action: MainView.DialogResultSyncDevice }, { text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
