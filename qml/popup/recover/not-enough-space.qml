import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Not enough space"))
    message: frame.zelTr(qsTr("The selected location does not have enough free space for the selected files. Choose another location or select fewer files."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
