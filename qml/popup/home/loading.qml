import QtQuick
import "../../widgets"

// Shown while a long call runs; the page hides it when the call ends. The
// dialog's user data, when given, is the text to show.
DialogBox {
    title: frame.dialogUserData() !== undefined ? String(frame.dialogUserData())
                                                : frame.zelTr(qsTr("Loading..."))
}
