import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Location not available"))
    message: frame.zelTr(qsTr("Files cannot be written to the selected location: it is read-only, full, not permitted or no longer connected. Choose another location."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
