import QtQuick
import Models 1.0
import "../../widgets"

// A scan of this drive was saved: resume it, start a new one, or discard it.
DialogBox {
    width: 520
    title: frame.zelTr(qsTr("Resume the saved scan?"))
    message: frame.zelTr(qsTr("A scan of this device was saved on %1 at %2 of its progress. Resume it, or start a new scan.")).arg(Qt.formatDateTime(scanModel.pendingDate, Qt.DefaultLocaleShortDate)).arg(util.roundProgress(scanModel.scanPendingProgress))
    buttons: [{ text: frame.zelTr(qsTr("DISCARD")), action: MainView.DialogResultDiscard },
              { text: frame.zelTr(qsTr("NEW SCAN")), action: MainView.DialogResultCancel },
              { text: frame.zelTr(qsTr("RESUME")), action: MainView.DialogResultOk }]
}
