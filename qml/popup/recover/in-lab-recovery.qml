import QtQuick
import Models 1.0
import "../../widgets"

// What a recovery lab can do where a scan finds nothing: the help page's
// own advice, shipped with the program.
DialogBox {
    width: 560
    title: frame.zelTr(qsTr("Lab recovery"))
    message: frame.zelTr(qsTr("When a device is physically damaged (it clicks, is not detected, or reading it fails again and again), stop using it: every further attempt can destroy more data. A data recovery laboratory can repair it in a clean room and read it. If the device still reads, first copy it to an image file with ddrescue, then scan the image here: open it with \"Open disk image…\"."))
    buttons: [{ text: frame.zelTr(qsTr("CLOSE")), action: MainView.DialogResultOk }]
}
