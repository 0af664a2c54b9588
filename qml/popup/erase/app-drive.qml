import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Volume of this program"))
    message: frame.zelTr(qsTr("This device or volume holds this program or its data, so it cannot be erased while the program runs from it."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
