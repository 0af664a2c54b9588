import QtQuick
import Models 1.0
import "../../widgets"

// The file system could not be read: an Advanced Scan carves the whole
// device instead.
DialogBox {
    width: 560
    title: frame.zelTr(qsTr("File system unreadable"))
    message: frame.zelTr(qsTr("The file system of this device or volume is damaged or unknown, so a Simple Scan cannot read it. An Advanced Scan looks for files on the whole device."))
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }, { text: frame.zelTr(qsTr("START ADVANCED SCAN")), action: MainView.DialogResultStartAdvancedScan }]
}
