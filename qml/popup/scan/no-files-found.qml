import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("No files found"))
    message: frame.zelTr(qsTr("The scan did not find any files on this device or volume. Try another scan mode, or scan another device or volume."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
