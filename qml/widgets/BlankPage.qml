import QtQuick

// The page contract: every page loaded into the frame's body offers these.
// A page asks for navigation only by emitting `pageChanged` with a path below
// "qml/", such as "screens/home.qml".
Item {
    // The page shown before this one, as "screens/home".
    property string previousPage

    signal pageReady()
    signal pageLeaving()
    signal pageChanged(string pagePath)
    signal dialogResult(int action)
    signal closeEvent()

    // Without a running task a close request ends the program; task pages
    // handle `closeEvent` themselves and set this to false.
    property bool exitOnClose: true

    onCloseEvent: {
        if (exitOnClose)
            mainView.exitApp()
    }
}
