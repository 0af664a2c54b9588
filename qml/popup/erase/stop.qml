import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Stop the erase?"))
    message: frame.zelTr(qsTr("The erase will be stopped. What was overwritten so far cannot be recovered, the rest stays as it is."))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: MainView.DialogResultCancel }, { text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
