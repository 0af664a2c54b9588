import QtQuick
import Models 1.0
import "../../widgets"

// The self-test ended without a verdict; the report says why.
DialogBox {
    title: frame.zelTr(qsTr("Test aborted"))
    message: frame.zelTr(qsTr("The test could not be completed: %1")).arg(testReportListModel.statusMsg)
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
