import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Close the program?"))
    message: frame.zelTr(qsTr("The erase is still running. Closing the program stops it; what was overwritten stays overwritten."))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: MainView.DialogResultCancel }, { text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
