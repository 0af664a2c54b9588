import QtQuick
import Models 1.0
import "../../widgets"

// Two questions about large files. With the user data "fat" the chosen
// folder is on a FAT file system that cannot hold a selected file; else some
// selected videos or archives are so large that they are left out unless the
// user asks for them.
DialogBox {
    readonly property bool fatLimit: frame.dialogUserData() === "fat"

    width: 520
    title: frame.zelTr(qsTr("Large files"))
    message: fatLimit
             ? frame.zelTr(qsTr("A selected file is larger than the file system of the chosen location can hold (4 GB on FAT32, 2 GB on FAT). Choose a location on another file system."))
             : frame.zelTr(qsTr("Some selected videos or archives are very large and may be damaged copies. Recover them too?"))
    buttons: fatLimit ? [{ text: frame.zelTr(qsTr("OK")), action: MainView.DialogResultOk }]
                      : [{ text: frame.zelTr(qsTr("SKIP THEM")), action: MainView.DialogResultCancel },
                         { text: frame.zelTr(qsTr("RECOVER THEM")), action: MainView.DialogResultOk }]
}
