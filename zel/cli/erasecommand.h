// "zel-cli erase": overwrites a disk, a volume, an image file or chosen files.
#pragma once

#include <QStringList>

// Runs the erase command (the arguments after "erase"); returns the exit code.
int runErase(const QStringList &arguments);
