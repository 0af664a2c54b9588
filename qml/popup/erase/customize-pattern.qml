import QtQuick
import Models 1.0
import "../../colors.js" as Colors
import "../../widgets"

// The pass editor of the customized erase method. It edits eraseModel's
// custom passes in place: SAVE stores them (OK); CANCEL answers Discard when
// something was changed, so that the page can ask before throwing it away.
DialogBox {
    id: dialog

    property bool changed: false
    readonly property bool hex: eraseModel.currentCustomFieldType === EraseModel.Hex
    readonly property bool hasPatternPass: {
        const passes = eraseModel.customPasses
        for (let i = 0; i < passes.length; ++i) {
            if (passes[i].type === EraseCustomPass.Custom)
                return true
        }
        return false
    }
    readonly property bool patternValid: !hasPatternPass
        || (hex ? eraseModel.customPassPattern.replace(/[: ]/g, "").length % 2 === 0
                  && eraseModel.customPassPattern.replace(/[: ]/g, "") !== ""
                : eraseModel.customPassPattern !== "")

    function passName(pass) {
        switch (pass.type) {
        case EraseCustomPass.Random:
            return frame.zelTr(qsTr("random bytes"))
        case EraseCustomPass.One:
            return frame.zelTr(qsTr("ones"))
        case EraseCustomPass.Custom:
            return frame.zelTr(qsTr("pattern %1")).arg(eraseModel.customPassPattern)
        default:
            return frame.zelTr(qsTr("zeros"))
        }
    }

    width: 560
    title: frame.zelTr(qsTr("Customize erase method"))
    message: frame.zelTr(qsTr("Add the passes in the order they are written. A pass that verifies reads everything back and takes twice as long."))
    buttons: [{ text: frame.zelTr(qsTr("CANCEL")), action: changed ? MainView.DialogResultDiscard : MainView.DialogResultCancel },
              { text: frame.zelTr(qsTr("SAVE")), action: MainView.DialogResultOk }]

    Column {
        width: parent.width
        bottomPadding: 12
        spacing: 10

        Text {
            visible: eraseModel.customPasses.length === 0
            text: frame.zelTr(qsTr("No pass yet."))
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 13 }
        }

        ListView {
            objectName: "passes"
            width: parent.width
            height: Math.min(contentHeight, 180)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: eraseModel.customPasses

            delegate: Item {
                required property var modelData
                required property int index

                width: ListView.view.width
                height: 30

                Text {
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    width: 280
                    text: frame.zelTr(qsTr("Pass %1: %2")).arg(index + 1).arg(dialog.passName(modelData))
                    elide: Text.ElideRight
                    color: appPalette.text
                    font { family: "Lato"; pixelSize: 14 }
                }

                CheckBox {
                    objectName: "verify" + index
                    anchors { right: remove.left; rightMargin: 16; verticalCenter: parent.verticalCenter }
                    checked: modelData.verify
                    text: frame.zelTr(qsTr("Verify"))
                    onToggled: {
                        eraseModel.verifyCustomPass(index, !modelData.verify)
                        dialog.changed = true
                    }
                }

                IconButton {
                    id: remove

                    objectName: "remove" + index
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    glyph: "\u2715"
                    hint: frame.zelTr(qsTr("Remove"))
                    onClicked: {
                        eraseModel.removeCustomPass(index)
                        dialog.changed = true
                    }
                }
            }
        }

        Row {
            spacing: 8

            Repeater {
                model: [
                    { type: EraseCustomPass.Zero, text: QT_TR_NOOP("+ ZEROS") },
                    { type: EraseCustomPass.One, text: QT_TR_NOOP("+ ONES") },
                    { type: EraseCustomPass.Random, text: QT_TR_NOOP("+ RANDOM") },
                    { type: EraseCustomPass.Custom, text: QT_TR_NOOP("+ PATTERN") }
                ]

                delegate: TextButton {
                    required property var modelData

                    objectName: "add" + modelData.type
                    implicitHeight: 32
                    text: frame.zelTr(qsTr(modelData.text))
                    onClicked: {
                        eraseModel.addCustomPass(modelData.type)
                        dialog.changed = true
                    }
                }
            }
        }

        Row {
            spacing: 16

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: frame.zelTr(qsTr("Pattern:"))
                color: appPalette.text
                font { family: "Lato"; pixelSize: 14 }
            }

            CheckBox {
                objectName: "hex"
                anchors.verticalCenter: parent.verticalCenter
                checked: dialog.hex
                text: frame.zelTr(qsTr("Hexadecimal"))
                onToggled: eraseModel.setCustomFieldFilter(EraseModel.Hex)
            }

            CheckBox {
                objectName: "ascii"
                anchors.verticalCenter: parent.verticalCenter
                checked: !dialog.hex
                text: frame.zelTr(qsTr("Text"))
                onToggled: eraseModel.setCustomFieldFilter(EraseModel.Ascii)
            }
        }

        Rectangle {
            width: parent.width
            height: 32
            radius: 4
            color: Colors.panel
            border { width: 1; color: dialog.patternValid ? Colors.line : Colors.error }

            TextInput {
                objectName: "pattern"
                anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
                verticalAlignment: TextInput.AlignVCenter
                text: eraseModel.customPassPattern
                maximumLength: 64
                validator: RegularExpressionValidator {
                    regularExpression: dialog.hex ? /[0-9A-Fa-f: ]*/ : /[\x20-\x7e]*/
                }
                color: appPalette.text
                font { family: "Lato"; pixelSize: 14 }
                onTextEdited: {
                    eraseModel.setCustomPassPattern(text)
                    dialog.changed = true
                }
            }
        }

        Text {
            visible: !dialog.patternValid
            text: dialog.hex ? frame.zelTr(qsTr("Give the pattern as pairs of hexadecimal digits, such as DE:AD:BE:EF."))
                             : frame.zelTr(qsTr("Give the pattern's text."))
            color: Colors.error
            font { family: "Lato"; pixelSize: 12 }
        }
    }
}
