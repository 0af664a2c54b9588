import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("Volume cannot be written"))
    message: frame.zelTr(qsTr("Files of this volume cannot be erased: it is mounted read-only, or you are not allowed to write to it."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
