import QtQuick
import Models 1.0
import "../../widgets"

// A saved deep scan whose engine state is missing or belongs to another
// device: it cannot go on where it stopped.
DialogBox {
    title: frame.zelTr(qsTr("The saved scan cannot be resumed"))
    message: frame.zelTr(qsTr("What the saved scan had read of this device is missing or belongs to another device. Start a new scan of it, or discard the saved scan."))
    buttons: [{ text: frame.zelTr(qsTr("DISCARD")), action: MainView.DialogResultDiscard }, { text: frame.zelTr(qsTr("NEW SCAN")), action: MainView.DialogResultAccept }]
}
