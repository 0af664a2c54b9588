// The command-line front: lists devices, scans a device or image and writes
// what it found as CSV, or scans and recovers. Errors are one line on stderr.
#pragma once

#include <QStringList>

enum CliExit {
    CliDone = 0,
    CliFailed = 1,
    CliBadArguments = 2,
    CliDeviceProblem = 3,
    CliTargetProblem = 4,
};

// Writes "zel-cli: <message>" on standard error; returns `code`.
int cliError(int code, const QString &message);

// Runs one command (the arguments after the program name) and returns the
// process exit code. Needs a QCoreApplication.
int runCli(const QStringList &arguments);
