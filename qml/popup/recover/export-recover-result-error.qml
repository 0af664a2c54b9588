import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Export failed"))
    message: frame.zelTr(qsTr("The list of recovered files could not be saved. Check that the chosen folder exists and can be written to."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
