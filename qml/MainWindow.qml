import QtQuick
import Models 1.0
import Project 0.1
import "colors.js" as Colors
import "widgets"

// The window frame: a header strip that moves the window, the body where the
// pages are loaded, a footer strip with the settings button, and on top the
// preview, dialog and popup layers. Pages reach the frame by its id `frame`.
Rectangle {
    id: frame

    // Emitted when a dialog closes, with the `DialogResult` it was closed with.
    signal dialogResult(int action)

    // The text the footer shows next to the settings button (hover help).
    property string tooltipText: ""
    property alias page: body.item
    property bool muted: false

    color: Colors.background
    focus: true

    // Every translated text is written `frame.zelTr(qsTr(...))`: reading the
    // always empty `mainView.translate` re-evaluates the binding on a language
    // switch.
    function zelTr(text) {
        return typeof mainView === "undefined" ? text : text + mainView.translate
    }

    function taskRunning() {
        return typeof zelManager !== "undefined" && zelManager !== null && !!zelManager.taskRunning
    }

    function pageUrl(path) {
        return "qrc:/qml/" + path.replace(/^\/?(qml\/)?/, "")
    }

    function pagePath(url) {
        return String(url).replace(/^qrc:\/qml\//, "").replace(/\.qml$/, "")
    }

    function changePage(path) {
        transition.target = pageUrl(path)
        transition.restart()
    }

    function showDialog(source, userData) {
        dialogLayer.userData = userData
        dialogLoader.setSource(pageUrl("popup/" + source + ".qml"))
    }

    function hideDialog() {
        dialogLoader.source = ""
        dialogLayer.userData = undefined
    }

    function dialogUserData() {
        return dialogLayer.userData
    }

    // A frame dialog: the document `source` holding `contentSource`.
    function showFrame(source, contentSource) {
        dialogLoader.setSource(pageUrl("popup/" + source + ".qml"), { contentSource: contentSource })
    }

    function showPopup(source, x, y, closedCallback) {
        popupLayer.closedCallback = closedCallback
        popupLoader.setSource(pageUrl("popup/" + source + ".qml"))
        popupLoader.x = Math.max(0, Math.min(x, frame.width - popupLoader.width))
        popupLoader.y = Math.max(0, Math.min(y, frame.height - popupLoader.height))
    }

    function hidePopup() {
        const callback = popupLayer.closedCallback
        popupLayer.closedCallback = undefined
        popupLoader.source = ""
        if (typeof callback === "function")
            callback()
    }

    function showMediaPopup(filePath, contentSource, isFullScreen, currentItem) {
        previewLayer.fullScreen = isFullScreen
        previewLoader.setSource(pageUrl(contentSource), { filePath: filePath, currentItem: currentItem })
    }

    function hideMediaPopup() {
        previewLoader.source = ""
    }

    function updateMediaPopup() {
        if (previewLoader.item && typeof previewLoader.item.update === "function")
            previewLoader.item.update()
    }

    function showServerLoading(text) {
        serverLoading.text = text
        serverLoading.visible = true
    }

    function hideServerLoading() {
        serverLoading.visible = false
    }

    function setMuteState(state) {
        muted = state
    }

    function getMuteState() {
        return muted
    }

    function getBodyWidth() {
        return body.width
    }

    function getBodyHeight() {
        return body.height
    }

    function getWindowWidth() {
        return frame.width
    }

    function getWindowHeight() {
        return frame.height
    }

    function openSettings() {
        showPopup("home/settings", settingsButton.x, 0)
        popupLoader.y = footer.y - popupLoader.height - 4
    }

    // The digit 0 reaches the frame only when no text field took it. It waits
    // while a dialog asks something: the menu's dialogs would replace it.
    // Escape closes a popup menu.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_0 && event.modifiers === Qt.NoModifier
                && dialogLoader.status === Loader.Null) {
            openSettings()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape && popupLoader.status !== Loader.Null) {
            hidePopup()
            event.accepted = true
        }
    }

    Component.onCompleted: body.item.pageReady()

    Shortcut {
        key: "Alt+K"
        onActivated: {
            if (typeof zelManager !== "undefined" && zelManager !== null
                    && typeof zelManager.toggleCheckSystemResources === "function")
                zelManager.toggleCheckSystemResources()
        }
    }

    Rectangle {
        id: header

        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 90
        color: Colors.header

        // A drag moves the window through the window manager (X11 and Wayland
        // alike); it starts on the first move, so that a double-click stays
        // a double-click.
        MouseArea {
            property point origin

            anchors.fill: parent
            onPressed: (mouse) => origin = Qt.point(mouse.x, mouse.y)
            onPositionChanged: (mouse) => {
                if (pressed && !mainView.isMaximized())
                    mainView.setPosition(origin, mouse.x, mouse.y)
            }
            onDoubleClicked: mainView.toggleSize()
        }

        Text {
            anchors { left: parent.left; leftMargin: 30; verticalCenter: parent.verticalCenter }
            text: Qt.application.name
            color: Colors.textOnDark
            font { family: "Lato"; pixelSize: 26; weight: Font.Bold }
        }

        Row {
            anchors { right: parent.right; top: parent.top; margins: 8 }
            spacing: 4

            Repeater {
                model: [
                    { glyph: "\u2013", action: () => mainView.minimize() },
                    { glyph: "\u25a1", action: () => mainView.toggleSize() },
                    { glyph: "\u2715", action: () => mainView.close() }
                ]

                delegate: Rectangle {
                    required property var modelData

                    width: 32
                    height: 28
                    color: button.containsMouse ? Colors.headerHover : "transparent"

                    Text {
                        anchors.centerIn: parent
                        text: modelData.glyph
                        color: Colors.textOnDark
                        font { family: "Lato"; pixelSize: 16 }
                    }

                    MouseArea {
                        id: button

                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: modelData.action()
                    }
                }
            }
        }
    }

    Loader {
        id: body
        objectName: "body"

        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: footer.top }
        source: "qrc:/qml/screens/home.qml"
    }

    Connections {
        target: body.item
        ignoreUnknownSignals: true

        function onPageChanged(pagePath) {
            frame.changePage(pagePath)
        }
    }

    // Leaving page, fade out, switch, fade in, then the new page is ready.
    SequentialAnimation {
        id: transition

        property string target
        property string previous

        ScriptAction {
            script: body.item.pageLeaving()
        }
        NumberAnimation { target: body; property: "opacity"; to: 0; duration: 200; easing.type: Easing.OutQuad }
        ScriptAction {
            script: {
                transition.previous = frame.pagePath(body.source)
                body.source = transition.target
                // A page this version does not have yet.
                if (body.status === Loader.Error)
                    body.source = "qrc:/qml/screens/not-available.qml"
            }
        }
        NumberAnimation { target: body; property: "opacity"; to: 1; duration: 200; easing.type: Easing.OutQuad }
        ScriptAction {
            script: {
                body.item.previousPage = transition.previous
                body.item.pageReady()
            }
        }
    }

    Rectangle {
        id: footer

        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 30
        color: Colors.footer

        IconButton {
            id: settingsButton

            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            glyph: "\u2699"
            hint: frame.zelTr(qsTr("Settings"))
            onClicked: frame.openSettings()
        }

        Text {
            anchors { left: settingsButton.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
            text: frame.tooltipText
            color: appPalette.textGray
            font { family: "Lato"; pixelSize: 12 }
        }
    }

    Item {
        id: previewLayer

        property bool fullScreen: false

        anchors.fill: parent
        visible: previewLoader.status === Loader.Ready

        Rectangle {
            anchors.fill: parent
            color: Colors.shade
        }

        MouseArea {
            anchors.fill: parent
        }

        Loader {
            id: previewLoader

            anchors.fill: parent
            anchors.margins: previewLayer.fullScreen ? 0 : 40
        }
    }

    Item {
        id: dialogLayer

        property var userData

        anchors.fill: parent
        visible: dialogLoader.status === Loader.Ready

        Rectangle {
            anchors.fill: parent
            color: Colors.shade
        }

        // Modal: nothing below reacts while a dialog shows.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }

        Loader {
            id: dialogLoader
            objectName: "dialogLoader"

            anchors.centerIn: parent
        }

        Connections {
            target: dialogLoader.item
            ignoreUnknownSignals: true

            function onFinished(action) {
                frame.hideDialog()
                if (body.item)
                    body.item.dialogResult(action)
                frame.dialogResult(action)
            }
        }
    }

    Item {
        id: popupLayer

        property var closedCallback

        anchors.fill: parent
        visible: popupLoader.status === Loader.Ready

        // A click outside the popup closes it.
        MouseArea {
            anchors.fill: parent
            onPressed: frame.hidePopup()
        }

        Loader {
            id: popupLoader
            objectName: "popupLoader"
        }

        Connections {
            target: popupLoader.item
            ignoreUnknownSignals: true

            function onFinished(action) {
                frame.hidePopup()
            }
        }
    }

    Rectangle {
        id: serverLoading

        property alias text: loadingText.text

        anchors.fill: parent
        visible: false
        color: Colors.shade

        MouseArea {
            anchors.fill: parent
        }

        Text {
            id: loadingText

            anchors.centerIn: parent
            color: Colors.textOnDark
            font { family: "Lato"; pixelSize: 18 }
        }
    }

    // A close request of the window is the current page's to decide.
    Connections {
        target: mainView

        function onCloseRequested() {
            body.item.closeEvent()
        }
    }
}
