import QtQuick
import Models 1.0
import "../../widgets"

// A saved erase of the chosen drive: resume it, start a new one, or let it go.
DialogBox {
    title: frame.zelTr(qsTr("Resume the saved erase?"))
    message: frame.zelTr(qsTr("%1 an erase of this device was saved at %2. It can go on from where it stopped."))
             .arg(util.formatResumeDate(eraseModel.pendingDate)).arg(util.roundProgress(eraseModel.pendingProgress))
    buttons: [{ text: frame.zelTr(qsTr("DISCARD")), action: MainView.DialogResultDiscard },
              { text: frame.zelTr(qsTr("START NEW")), action: MainView.DialogResultCancel },
              { text: frame.zelTr(qsTr("RESUME")), action: MainView.DialogResultOk }]
}
