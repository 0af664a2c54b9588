import QtQuick
import Models 1.0
import "../../widgets"

// The erase method: four standard pass sequences and the customized one,
// each with its estimate as a multiple of one pass over the data.
BasePage {
    id: page

    property bool unplugged: false

    title: frame.zelTr(qsTr("Select erase method"))
    subtitle: zelManager.driveDescription
    totalPages: 6 + eraseModel.mode
    currentPage: 3 + eraseModel.mode

    QtObject {
        id: actionSource

        readonly property int none: 0
        readonly property int customize: 1
        readonly property int discardChanges: 2
        property int current: none
    }

    // How many passes over the data the method makes.
    function passesOf(pattern) {
        switch (pattern) {
        case EraseModel.RandomBytesPlusZeroes:
            return 2
        case EraseModel.AlternateBitPlusZeroes:
            return 3
        case EraseModel.DoubleAlternateBitPlusRandomBytes:
            return 6
        case EraseModel.Customized: {
            // A pass that verifies reads everything back.
            const passes = eraseModel.customPasses
            let count = passes.length
            for (let i = 0; i < passes.length; ++i)
                count += passes[i].verify ? 1 : 0
            return count
        }
        default:
            return 1
        }
    }

    function estimateText(pattern) {
        if (eraseModel.estimationTime <= 0)
            return ""
        return frame.zelTr(qsTr("estimated time: %1")).arg(util.formatTime(eraseModel.estimationTime * passesOf(pattern)))
    }

    function customize() {
        actionSource.current = actionSource.customize
        frame.showDialog("erase/customize-pattern")
    }

    function choose(pattern) {
        if (pattern === EraseModel.Customized && eraseModel.customPasses.length === 0) {
            customize()
            return
        }
        eraseModel.pattern = pattern
    }

    // The customized method needs a pass; without one the default stands.
    function keepCustomIfPossible(select) {
        if (eraseModel.customPasses.length === 0)
            eraseModel.pattern = EraseModel.ZeroFill
        else if (select)
            eraseModel.pattern = EraseModel.Customized
    }

    onDialogResult: (action) => {
        const reason = actionSource.current
        actionSource.current = actionSource.none
        if (unplugged) {
            unplugged = false
            page.pageChanged("screens/erase-drive/select-drive.qml")
            return
        }
        if (reason === actionSource.customize) {
            if (action === MainView.DialogResultOk) {
                eraseModel.saveCustomPattern()
                keepCustomIfPossible(true)
            } else if (action === MainView.DialogResultDiscard) {
                actionSource.current = actionSource.discardChanges
                frame.showDialog("erase/discard-changes")
            } else {
                keepCustomIfPossible(false)
            }
        } else if (reason === actionSource.discardChanges) {
            if (action === MainView.DialogResultOk) {
                eraseModel.discardCustomPattern()
                keepCustomIfPossible(false)
            } else {
                customize()
            }
        }
    }

    DriveGoneWatch {
        onGone: {
            page.unplugged = true
            frame.showDialog("erase/device-unplugged")
        }
    }

    // Two columns, so that every method shows without scrolling.
    Grid {
        id: choices

        anchors { left: parent.left; right: parent.right; top: parent.top }
        columns: 2
        spacing: 10

        Repeater {
            model: [EraseModel.ZeroFill, EraseModel.RandomBytesPlusZeroes, EraseModel.AlternateBitPlusZeroes,
                    EraseModel.DoubleAlternateBitPlusRandomBytes, EraseModel.Customized]

            delegate: ChoiceButton {
                required property int modelData

                objectName: "pattern" + modelData
                width: (choices.width - choices.spacing) / 2
                title: modelData === EraseModel.Customized ? eraseModel.patternCustomName : eraseModel.patternName(modelData)
                badge: modelData === EraseModel.ZeroFill ? frame.zelTr(qsTr("Recommended")) : ""
                description: modelData === EraseModel.Customized ? eraseModel.patternCustomDescription
                                                                 : eraseModel.patternDescription(modelData)
                detail: page.estimateText(modelData)
                checked: eraseModel.pattern === modelData
                onClicked: page.choose(modelData)
            }
        }
    }

    navigation: Item {
        height: 40

        TextButton {
            anchors.left: parent.left
            objectName: "previous"
            text: frame.zelTr(qsTr("PREVIOUS"))
            onClicked: page.pageChanged(eraseModel.mode === EraseModel.Advanced ? "screens/erase-drive/select-files.qml"
                                                                                 : "screens/erase-drive/select-drive.qml")
        }

        Row {
            anchors.right: parent.right
            spacing: 10

            TextButton {
                objectName: "customize"
                text: frame.zelTr(qsTr("CUSTOMIZE"))
                onClicked: page.customize()
            }

            TextButton {
                objectName: "next"
                primary: true
                text: frame.zelTr(qsTr("NEXT"))
                onClicked: page.pageChanged("screens/erase-drive/confirm-erase.qml")
            }
        }
    }
}
