import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Low system resources"))
    message: frame.zelTr(qsTr("The computer is running short of memory. The scan is paused; close other programs, then continue."))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: MainView.DialogResultCancel }, { text: frame.zelTr(qsTr("CONTINUE")), action: MainView.DialogResultOk }]
}
