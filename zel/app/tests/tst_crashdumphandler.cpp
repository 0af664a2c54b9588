/*
 * Checks that CrashDumpHandler answers a fatal signal by writing exactly one dump into the given
 * folder and still lets the process die of that signal. Each data row names one signal. The test
 * forks, and the child installs the handler and crashes. The parent waits for the child and checks
 * its status, then reads the folder's single file: its name must match a random-UUID pattern
 * ending in .dmp, and its text must name the signal and contain a backtrace.
 */
#include "crashdumphandler.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

class tst_CrashDumpHandler : public QObject {
    Q_OBJECT
private slots:
    void crashLeavesOneDump_data();
    void crashLeavesOneDump();
};

void tst_CrashDumpHandler::crashLeavesOneDump_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("segmentation fault") << SIGSEGV << "SIGSEGV";
    QTest::newRow("abort") << SIGABRT << "SIGABRT";
    QTest::newRow("floating point") << SIGFPE << "SIGFPE";
}

// The crash happens in a child process; the parent checks how it ended and
// what it left in the dump folder.
void tst_CrashDumpHandler::crashLeavesOneDump() {
    QFETCH(int, signal);
    QFETCH(QString, name);
    QTemporaryDir dumps;
    // The crash runs in a forked child so the test process survives it.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Exit codes 3 and 4 separate a failed set-up from a signal that did not kill the child;
        // either one fails WIFSIGNALED below.
        if (!CrashDumpHandler::init(dumps.path()))
            _exit(3);
        // SIGABRT is sent through std::abort rather than raise.
        if (signal == SIGABRT)
            std::abort();
        raise(signal);
        _exit(4);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
    QCOMPARE(WTERMSIG(status), signal); // re-raised: the process still dies of it

    const QStringList files = QDir(dumps.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QRegularExpression guid(QStringLiteral(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.dmp$"));
    QVERIFY2(guid.match(files.first()).hasMatch(), qPrintable(files.first()));
    QFile dump(dumps.filePath(files.first()));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    // On Linux, for example, SIGSEGV is 11, so the dump must begin with "signal: 11 (SIGSEGV)" and
    // a newline.
    QVERIFY2(
        text.startsWith("signal: " + QByteArray::number(signal) + " (" + name.toUtf8() + ")\n"),
        text.constData());
    QVERIFY(text.contains("\nbacktrace:\n"));
    QVERIFY(text.count('\n') > 5); // some frames
}

QTEST_APPLESS_MAIN(tst_CrashDumpHandler)
#include "tst_crashdumphandler.moc"
