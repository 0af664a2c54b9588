import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Allow access to the device"))
    message: frame.zelTr(qsTr("The device is connected through a USB bridge. Allow the program to send it S.M.A.R.T. commands?"))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: MainView.DialogResultCancel }, { text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
