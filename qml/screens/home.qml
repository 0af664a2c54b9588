import QtQuick
import "../widgets"

// The start page: one button per flow.
BlankPage {
    id: page

    // Entering home ends whatever a flow left behind.
    onPageReady: {
        const objects = [
            typeof zelManager !== "undefined" ? zelManager : null,
            typeof eraseModel !== "undefined" ? eraseModel : null,
            typeof scanModel !== "undefined" ? scanModel : null,
            typeof recoverModel !== "undefined" ? recoverModel : null,
            typeof scanListController !== "undefined" ? scanListController : null,
            typeof driveListModel !== "undefined" ? driveListModel : null
        ]
        for (const object of objects) {
            if (object && typeof object.reset === "function")
                object.reset()
        }
        // Told once, at the first visit after the start.
        const movedAside = typeof zelManager !== "undefined" ? zelManager.takeMovedAsideDatabase() : ""
        if (movedAside !== "")
            frame.showDialog("warning/database-moved-aside", movedAside)
    }

    Row {
        anchors.centerIn: parent
        spacing: 40

        // The texts are translated in the delegate, so that a language switch
        // keeps the buttons.
        Repeater {
            model: [
                { text: QT_TR_NOOP("TEST A\nDEVICE"), page: "screens/test-drive/select-drive.qml" },
                { text: QT_TR_NOOP("RECOVER\nLOST FILES"), page: "screens/scan-recover/select-drive.qml" },
                { text: QT_TR_NOOP("ERASE\nDATA"), page: "screens/erase-drive/erase-mode.qml" }
            ]

            delegate: BigButton {
                required property var modelData

                objectName: modelData.page
                text: frame.zelTr(qsTr(modelData.text))
                onClicked: page.pageChanged(modelData.page)
            }
        }
    }
}
