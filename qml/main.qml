import QtQuick

// The root of the interface: the window frame fills the frameless main window.
MainWindow {
}
