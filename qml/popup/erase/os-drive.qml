import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Volume of the running system"))
    message: frame.zelTr(qsTr("This volume holds the system in use. Erasing files of it may leave the system or programs unable to work. Choose only files you are sure of."))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: MainView.DialogResultCancel }, { text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
