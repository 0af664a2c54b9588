#pragma once

#include <QString>

// The folders the programs work from. The program directory holds zel,
// zel-cli and glimpser. The libexec directory holds the programs that only
// they start: the carving engine QZR.dll and the device helper. The data
// directory holds what the programs write: "Logs", the "tmp*" folders, the
// database and the engine's files.
//
// Two layouts exist. In the build tree every program sits in one folder, which
// is also the data directory while it is writable. An installation keeps the
// libexec programs in their own folder beside the binary directory (see
// ZEL_LIBEXEC_FROM_BIN) and its data in the per-user application data folder,
// even where the binary directory is writable (root may write into /usr/bin).
namespace AppDirectory {

QString programPath();
QString libexecPath();
QString dataPath();

// The libexec directory for the program directory `programPath`.
QString libexecPathFor(const QString &programPath);
// The data directory for the program directory `programPath`.
QString dataPathFor(const QString &programPath);

// Removes every folder of the data directory whose name begins with "tmp",
// with its contents: the leftovers of previews and recoveries.
void deleteTempFolders();

} // namespace AppDirectory
