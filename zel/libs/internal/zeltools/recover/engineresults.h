// Reading what the carving engine found (Logs/qzr.dat) into FileDetail records.
#pragma once

#include "filedetail.h"

#include <QString>

#include <functional>
#include <memory>

// Integrity 0..10 from a record's reserved byte: min((100 - r) mod 256, 100) / 10.
quint8 integrityFromReserved(quint8 reserved);

// Windows FILETIME (100 ns since 1601-01-01 UTC) to milliseconds since 1970
// UTC; 0 stays 0.
qint64 fileTimeToMsecs(qint64 fileTime);

// Files in the system's and the users' temporary folders are not shown:
// names that begin with "Windows\Temp" or contain "AppData\Local\Temp".
bool isTemporaryPath(const QByteArray &name);

// The engine's name for a device: the node below /dev, or the image's path.
QString engineDeviceName(const QString &devicePath);

// Whether the engine file at `path` (the found-file list or the saved scan
// state, both headed by the first 32 bytes of the engine's device name) was
// written for the device at `devicePath`. False when it cannot be read.
bool engineFileNamesDevice(const QString &path, const QString &devicePath);

// Reads the found-file list at `path`: each record that passes the known-type
// filter (when `filterOn`) and is not in a temporary folder is handed to `found`. `keepGoing` is
// asked before each record; reading ends when it says no, at the end of the
// file or at a short record. Returns the number of records handed on; adds
// the number the known-type filter left out to `*leftOut` when given.
int readEngineResults(const QString &path, bool filterOn, const std::function<bool()> &keepGoing,
                      const std::function<void(std::unique_ptr<FileDetail>)> &found,
                      int *leftOut = nullptr);
