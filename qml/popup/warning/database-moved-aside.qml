import QtQuick
import Models 1.0
import "../../widgets"

// The saved-work database could not be read at start-up: it was kept aside
// under the name given as the dialog's data, and a fresh one was started.
DialogBox {
    title: frame.zelTr(qsTr("Saved work could not be read"))
    message: frame.zelTr(qsTr("The file of saved scans and erasures was damaged. It was kept as %1 and a new one was started, so scans and erasures saved before cannot be resumed.")).arg(frame.dialogUserData())
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
