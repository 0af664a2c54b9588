/*
 * Checks SingleInstance, which decides from a folder whether another instance already owns that
 * folder's local server name. In-process objects show that the first instance answers false, later
 * ones answer true while it lives, and its destruction frees the name. A leftover socket file with
 * no listener must not count as a running instance. A last test starts the real executable twice
 * under private XDG folders and expects the second start to end at once with exit code 0.
 */
#include "singleinstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class tst_SingleInstance : public QObject {
    Q_OBJECT
private slots:
    void oneRunningInstance();
    void leftoverSocketIsTakenOver();
    void secondProgramExitsAtOnce();
};

void tst_SingleInstance::oneRunningInstance() {
    QTemporaryDir dir;
    auto first = std::make_unique<SingleInstance>(dir.path());
    QVERIFY(!first->isRunning());
    QVERIFY(!first->isRunning()); // asking again does not change the answer

    SingleInstance second(dir.path());
    QVERIFY(second.isRunning());

    // Destroying the first instance frees the name, so a new instance over the same folder is
    // again the first.
    first.reset();
    SingleInstance third(dir.path());
    QVERIFY(!third.isRunning());
}

// A crashed instance leaves its socket file behind; nobody answers on it.
void tst_SingleInstance::leftoverSocketIsTakenOver() {
    QTemporaryDir dir;
    SingleInstance instance(dir.path());
    QFile leftover(instance.serverName());
    // An empty file at the server's path stands for what a crashed instance leaves; isRunning must
    // still say false and then listen there, which the socket connection proves.
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    QVERIFY(!instance.isRunning());
    QLocalSocket socket;
    socket.connectToServer(instance.serverName());
    QVERIFY(socket.waitForConnected(5000));
}

// The real program: a second start while the first runs ends at once with 0.
void tst_SingleInstance::secondProgramExitsAtOnce() {
    QTemporaryDir runtime;
    // The runtime folder is made owner-only because the XDG base directory rules require mode 0700
    // for XDG_RUNTIME_DIR.
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All per-user folders point into the temporary folder, so both processes share one server
    // name and no real configuration or data is touched; offscreen lets the program start without
    // a display.
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("XDG_CONFIG_HOME", runtime.filePath("config"));
    environment.insert("XDG_DATA_HOME", runtime.filePath("data"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(ZEL_EXECUTABLE), {});
    QVERIFY(first.waitForStarted());
    // The test expects the program's server name to equal the one a SingleInstance over the same
    // runtime folder computes.
    const QString server = SingleInstance(runtime.path()).serverName();
    // The lambda is called afresh on each retry, opening a new socket that waits up to 100 ms,
    // until the first program's server answers or 60 s pass.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&server] {
            QLocalSocket probe;
            probe.connectToServer(server);
            return probe.waitForConnected(100);
        }(),
        60000);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(ZEL_EXECUTABLE), {});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The second start must leave the first untouched, so it is still running after the second
    // exits.
    QCOMPARE(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished();
}

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
