#pragma once

#include <QString>

// The two folders the program works from. The program directory holds the
// executables (zel starts QZR.dll and glimpser from it). The data directory
// holds what the programs write: "Logs", the "tmp*" folders, the database and
// the engine's files. It is the program directory when that folder is
// writable, else the per-user application data folder, so that an installation
// in a read-only place still runs.
namespace AppDirectory {

QString programPath();
QString dataPath();

// The data directory for the program directory `programPath`.
QString dataPathFor(const QString &programPath);

// Removes every folder of the data directory whose name begins with "tmp",
// with its contents: the leftovers of previews and recoveries.
void deleteTempFolders();

} // namespace AppDirectory
