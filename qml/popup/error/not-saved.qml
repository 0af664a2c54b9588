import QtQuick
import Models 1.0
import "../../widgets"

// A save for later that could not be written: nothing can be resumed later.
DialogBox {
    title: frame.zelTr(qsTr("Not saved"))
    message: frame.zelTr(qsTr("The work could not be saved, so it cannot be resumed later. The log file tells why."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
