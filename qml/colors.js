.pragma library

// The fixed colours of the frame and its widgets; the text colours are
// appPalette's.
var header = "#1f3349"
var headerHover = "#35506d"
var background = "#f4f6f8"
var footer = "#e3e8ed"
var textOnDark = "#ffffff"
var accent = "#2f80ed"
var accentHover = "#1c6bd6"
var line = "#d5dbe1"
var shade = "#80000000"
var panel = "#ffffff"
var warning = "#e67e22"
var error = "#d64541"

// The colour of a found file's integrity, by ScanListController.FileIntegrity
// value: unknown, unrecoverable, damaged, good.
var integrity = ["#9aa5b1", "#d64541", "#e67e22", "#27ae60"]
