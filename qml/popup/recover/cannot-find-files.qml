import QtQuick
import Models 1.0
import "../../widgets"

// Offered beside the found files when the wanted ones are not among them.
DialogBox {
    width: 680
    title: frame.zelTr(qsTr("Can't find your files?"))
    message: frame.zelTr(qsTr("Scan another device or volume, or learn when a professional lab recovery may get them back."))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: MainView.DialogResultCancel }, { text: frame.zelTr(qsTr("TRY IN LAB RECOVERY")), action: MainView.DialogResultInLabRecovery }, { text: frame.zelTr(qsTr("SCAN OTHER DEVICE/VOLUME")), action: MainView.DialogResultSelectDevice }]
}
