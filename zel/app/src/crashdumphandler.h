#pragma once

#include <QString>

// Writes a crash dump when the process dies of a fatal signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT): "<dump directory>/<GUID>.dmp" holding the
// signal, the faulting address and a backtrace. The signal is then raised
// again, so the process still ends the way it would have without the handler.
class CrashDumpHandler {
public:
    // Installs the handler once per process; false when the directory does not
    // fit into the handler's fixed buffer or a signal cannot be caught.
    static bool init(const QString &dumpDirectory);
};
