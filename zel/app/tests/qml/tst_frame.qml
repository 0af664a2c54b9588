import QtQuick
import QtTest
import Models 1.0

// The window frame: dialogs, page changes, the settings key and live
// language switches.
Item {
    id: root

    width: 1020
    height: 724

    // Stands in for the task manager: the frame finds it by its name.
    QtObject {
        id: zelManager

        property bool taskRunning: false
        property int resourceChecks: 0

        function toggleCheckSystemResources() {
            resourceChecks++
        }
    }

    TestCase {
        id: test

        name: "Frame"
        when: windowShown

        function createFrame() {
            const component = Qt.createComponent("qrc:/qml/MainWindow.qml")
            compare(component.status, Component.Ready, component.errorString())
            const frame = createTemporaryObject(component, root, { width: root.width, height: root.height })
            frame.forceActiveFocus()
            return frame
        }

        function test_dialog_data() {
            return [
                "home/settings", "home/about", "home/select-language", "home/loading", "home/help",
                "home/auto-update-confirm", "home/sat-driver-allow", "home/sat-driver-reattach",
                "home/sat-driver-unknown",
                "error/device-unplugged", "error/device-connection-lost", "error/device-not-responding",
                "error/volume-not-accessible", "error/unknown-error",
                "warning/close"
            ].map(id => ({ tag: id, id: id }))
        }

        // Every dialog id resolves to a document; its answer reaches the page
        // and the frame, and closes it.
        function test_dialog(data) {
            const frame = createFrame()
            const loader = findChild(frame, "dialogLoader")
            frame.showDialog(data.id, "user data")
            compare(loader.status, Loader.Ready)
            compare(frame.dialogUserData(), "user data")

            const pageAnswers = []
            frame.page.dialogResult.connect(action => pageAnswers.push(action))
            const frameAnswers = []
            frame.dialogResult.connect(action => frameAnswers.push(action))
            loader.item.finished(MainView.DialogResultCancel)
            compare(pageAnswers, [MainView.DialogResultCancel])
            compare(frameAnswers, [MainView.DialogResultCancel])
            compare(loader.status, Loader.Null)
        }

        // The help dialog shows the page shipped with the program.
        function test_help() {
            const frame = createFrame()
            frame.showDialog("home/help")
            const text = findChild(findChild(frame, "dialogLoader").item, "helpText")
            verify(text.text.indexOf("Recover lost files") >= 0, text.text)
        }

        // A page names the next one below "qml/", with or without "/qml/".
        function test_pageUrl() {
            const frame = createFrame()
            for (const path of ["screens/home.qml", "/qml/screens/home.qml", "qml/screens/home.qml"])
                compare(frame.pageUrl(path), "qrc:/qml/screens/home.qml", path)
        }

        // Leaving, fade out, switch, fade in, ready; a page of a flow that is
        // not there yet shows a page that leads back.
        function test_pageChange() {
            const frame = createFrame()
            const body = findChild(frame, "body")
            const home = frame.page
            const steps = []
            home.pageLeaving.connect(() => steps.push("leaving " + body.opacity))
            frame.pageChanged.connect(() => {
                const page = frame.page
                if (!page)
                    return
                steps.push("loaded " + body.opacity)
                page.pageReady.connect(() => steps.push("ready " + body.opacity + " " + page.previousPage))
            })

            home.pageChanged("screens/no-such-flow/first-page.qml")
            tryCompare(steps, "length", 3)
            compare(steps, ["leaving 1", "loaded 0", "ready 1 screens/home"])
            compare(String(body.source), "qrc:/qml/screens/not-available.qml")

            // The strips of a flow page.
            const strips = ["titleStrip", "gapArea", "bodyArea", "navigationArea"].map(name => findChild(frame.page, name))
            compare(strips.map(strip => strip.y), [0, 74, 104, body.height - 90])
            compare(strips[3].height, 90)

            mouseClick(findChild(frame.page, "back"))
            tryCompare(body, "source", "qrc:/qml/screens/home.qml")
            tryCompare(body, "opacity", 1)
        }

        // 0 opens the settings menu, unless a text field takes the key or a
        // dialog waits for an answer; Escape closes it.
        function test_settingsKey() {
            const frame = createFrame()
            const popup = findChild(frame, "popupLoader")
            keyClick(Qt.Key_0)
            compare(String(popup.source), "qrc:/qml/popup/home/settings.qml")
            keyClick(Qt.Key_Escape)
            compare(String(popup.source), "")

            const field = createTemporaryQmlObject("import QtQuick; TextInput { width: 100; height: 20 }", frame)
            field.forceActiveFocus()
            keyClick(Qt.Key_0)
            compare(field.text, "0")
            compare(String(popup.source), "")

            frame.forceActiveFocus()
            frame.showDialog("error/unknown-error")
            keyClick(Qt.Key_0)
            compare(String(popup.source), "")
        }

        // Alt+K switches the system resource check once per press, however
        // long the keys are held.
        function test_toggleCheckSystemResources() {
            createFrame()
            zelManager.resourceChecks = 0
            keyPress(Qt.Key_K, Qt.AltModifier)
            keyPress(Qt.Key_K, Qt.AltModifier)
            keyRelease(Qt.Key_K, Qt.AltModifier)
            compare(zelManager.resourceChecks, 1)
            keyClick(Qt.Key_K, Qt.AltModifier)
            compare(zelManager.resourceChecks, 2)
        }

        // Language and About wait while a task runs; Help does not.
        function test_settingsWhileTaskRuns() {
            const frame = createFrame()
            frame.openSettings()
            const menu = findChild(frame, "popupLoader").item
            for (const running of [false, true]) {
                zelManager.taskRunning = running
                compare(findChild(menu, "language").enabled, !running)
                compare(findChild(menu, "about").enabled, !running)
                compare(findChild(menu, "help").enabled, true)
            }
            zelManager.taskRunning = false
        }

        // A close request of the window goes to the current page.
        function test_closeRequestReachesPage() {
            const frame = createFrame()
            frame.page.exitOnClose = false
            let closeEvents = 0
            frame.page.closeEvent.connect(() => closeEvents++)
            mainView.closeRequested()
            compare(closeEvents, 1)
        }

        // A language switch translates the visible texts at once.
        function test_languageSwitch() {
            mainView.language = MainView.EnglishUS
            const frame = createFrame()
            const button = findChild(frame.page, "screens/erase-drive/erase-mode.qml")
            compare(button.text, "ERASE\nDATA")
            mainView.language = MainView.GermanDE
            compare(button.text, "DATEN\nLÖSCHEN")
            mainView.language = MainView.EnglishUS
            compare(button.text, "ERASE\nDATA")
        }
    }
}
