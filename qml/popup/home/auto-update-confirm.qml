import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Update available"))
    message: frame.zelTr(qsTr("A new version of the program is available. Do you want to install it now?"))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: MainView.DialogResultCancel }, { text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
