import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Discard changes?"))
    message: frame.zelTr(qsTr("The changes to the customized erase method will be lost."))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: MainView.DialogResultCancel }, { text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
