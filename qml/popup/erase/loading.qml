import QtQuick
import Models 1.0
import "../../widgets"

// Shown while the chosen folders are walked; CANCEL stops the walk.
DialogBox {
    title: frame.zelTr(qsTr("Collecting the items to erase..."))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: MainView.DialogResultCancel }]
}
