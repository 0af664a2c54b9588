import QtQuick
import Models 1.0
import "../../widgets"

DialogBox {
    title: frame.zelTr(qsTr("About %1")).arg(Qt.application.name)
    message: frame.zelTr(qsTr("Version %1\n\nRecovers lost files, erases data securely and tests the health of drives.")).arg(Qt.application.version)
    buttons: [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
}
