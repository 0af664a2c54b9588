import QtQuick
import Models 1.0
import "../../widgets"

// The languages of the interface; a choice takes effect at once.
DialogBox {
    id: dialog

    title: frame.zelTr(qsTr("Language"))
    buttons: [{ text: frame.zelTr(qsTr("CLOSE")), action: MainView.DialogResultCancel }]

    Repeater {
        model: [MainView.EnglishUS, MainView.EnglishUK, MainView.SpanishES, MainView.PortugueseBR,
                MainView.GermanDE, MainView.ChineseCN, MainView.FrenchFR]

        delegate: MenuItem {
            required property int modelData

            objectName: "language" + modelData
            text: mainView.languageName(modelData) + " (" + mainView.languageCountry(modelData) + ")"
            checked: mainView.language === modelData
            onClicked: {
                mainView.language = modelData
                dialog.finished(MainView.DialogResultOk)
            }
        }
    }
}
