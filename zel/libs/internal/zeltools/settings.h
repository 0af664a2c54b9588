#pragma once

// Keys of the application settings. All live in the one QSettings scope set up
// by main() (organisation and application name); every reader constructs its
// own QSettings with that default scope.
namespace Settings {

// int, the current MainWindow::Language; absent: derived from the system language.
inline constexpr char Language[] = "language/locale";
inline constexpr int LanguageNotSet = -1;
// bool, the log file on or off; forced off at every start.
inline constexpr char EnableLog[] = "enableLog";
// bool, the automatic update check; default true.
inline constexpr char AutoUpdate[] = "autoUpdate";
// bool, the file-type filter on scans; forced on at every start.
inline constexpr char FileTypeFilter[] = "ftf";
// bool, send error reports; default true.
inline constexpr char SendErrorReport[] = "sera";
// bool, restore the original path on recovery.
inline constexpr char RestoreOriginalPath[] = "rop";
// bool, recover large files; default false.
inline constexpr char RecoverLargeFile[] = "rlf";
// bool, check system resources during tasks; forced on at every start.
inline constexpr char CheckSystemResources[] = "tCSR";
// int, the number of passes of the running erase; default 0.
inline constexpr char ErasePasses[] = "tp";
// QString, the file that receives the engine's preview chunks.
inline constexpr char PreviewFile[] = "pwf-tmp";

} // namespace Settings
