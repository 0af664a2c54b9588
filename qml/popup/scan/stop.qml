import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Stop the scan?"))
    message: frame.zelTr(qsTr("The scan will be stopped and the files found so far will not be shown. To look at them, choose SHOW FILES instead."))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: MainView.DialogResultCancel }, { text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
