import QtQuick
import "../colors.js" as Colors

// The page of a flow: a 74 px title strip (title, subtitle, removal state and
// the page step), a 30 px gap, the body and a 90 px navigation area holding
// `navigation`.
BlankPage {
    id: page

    property string title
    property string subtitle
    property int totalPages: 0
    property int currentPage: 0
    // 1: "Do not remove Device", 2: "Safe to remove Device", 0: nothing.
    property int doNotRemoveState: 0
    property string gapMessage
    property alias gap: gapArea.data
    property alias navigation: navigationLoader.sourceComponent
    default property alias content: bodyArea.data

    Item {
        id: titleStrip
        objectName: "titleStrip"

        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 30; rightMargin: 30 }
        height: 74

        Column {
            anchors { left: parent.left; right: stepText.left; verticalCenter: parent.verticalCenter }
            spacing: 2

            Text {
                width: parent.width
                text: page.title
                elide: Text.ElideRight
                color: appPalette.text
                font { family: "Lato"; pixelSize: 22 }
            }

            Text {
                visible: text !== ""
                text: page.subtitle
                color: appPalette.textGray
                font { family: "Lato"; pixelSize: 13 }
            }

            Text {
                visible: page.doNotRemoveState !== 0
                text: page.doNotRemoveState === 1 ? frame.zelTr(qsTr("Do not remove Device"))
                                                  : frame.zelTr(qsTr("Safe to remove Device"))
                color: page.doNotRemoveState === 1 ? Colors.warning : Colors.accent
                font { family: "Lato"; pixelSize: 12; weight: Font.Bold }
            }
        }

        Text {
            id: stepText

            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            visible: page.totalPages > 0
            text: page.currentPage + "/" + page.totalPages
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 14 }
        }
    }

    Item {
        id: gapArea
        objectName: "gapArea"

        anchors { left: parent.left; right: parent.right; top: titleStrip.bottom; leftMargin: 30; rightMargin: 30 }
        height: 30

        Text {
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            text: page.gapMessage
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 13 }
        }
    }

    Item {
        id: bodyArea
        objectName: "bodyArea"

        anchors { left: parent.left; right: parent.right; top: gapArea.bottom; bottom: navigationArea.top; leftMargin: 30; rightMargin: 30 }
    }

    Item {
        id: navigationArea
        objectName: "navigationArea"

        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 30; rightMargin: 30 }
        height: 90

        Loader {
            id: navigationLoader

            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        }
    }
}
