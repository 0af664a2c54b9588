import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Unknown error"))
    message: frame.zelTr(qsTr("Something went wrong and the action could not be completed."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
