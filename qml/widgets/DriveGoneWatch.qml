import QtQuick

// Tells a page that the drive its flow works on went away from the list.
Connections {
    signal gone()

    target: driveListModel

    function onDriveListChanged() {
        if (!driveListModel.hasDrive(zelManager.driveInfo))
            gone()
    }
}
