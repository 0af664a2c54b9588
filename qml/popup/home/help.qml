import QtQuick
import Models 1.0
import "../../widgets"

// The help page shipped with the program.
DialogBox {
    id: dialog

    width: 640
    title: frame.zelTr(qsTr("Help"))
    buttons: [{ text: frame.zelTr(qsTr("CLOSE")), action: MainView.DialogResultOk }]

    Flickable {
        width: parent.width
        height: 380
        clip: true
        contentHeight: page.implicitHeight

        Text {
            id: page

            objectName: "helpText"
            width: parent.width
            wrapMode: Text.WordWrap
            textFormat: Text.RichText
            color: appPalette.text
            font { family: "Lato"; pixelSize: 14 }
            text: mainView.helpText()
            onLinkActivated: (link) => mainView.openUrl(link)
        }
    }
}
