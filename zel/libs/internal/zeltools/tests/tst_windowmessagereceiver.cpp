#include "windowmessagereceiver.h"

#include <QSignalSpy>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

class tst_WindowMessageReceiver : public QObject {
    Q_OBJECT
private slots:
    void records_data();
    void records();
    void titleTakenByAnother();
    void anotherUsersMessageIsDropped();

private:
    static QString title(const char *suffix) {
        return QStringLiteral("tst-receiver-%1-%2")
            .arg(QCoreApplication::applicationPid())
            .arg(suffix);
    }
};

void tst_WindowMessageReceiver::records_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("progress") << int(zelwire::MessageProgress) << QByteArray("\xe8\x03\0\0", 4);
    QTest::newRow("empty payload") << int(zelwire::MessagePause) << QByteArray();
    QTest::newRow("full payload") << 77 << QByteArray(270, '\xab');
}

void tst_WindowMessageReceiver::records() {
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    WindowMessageReceiver receiver;
    QVERIFY(receiver.bind(title("records")));
    QSignalSpy received(&receiver, &WindowMessageReceiver::messageReceived);
    const auto message = zelwire::makeMessage(type, payload.constData(), payload.size());
    // Two in a row: one notification may carry both.
    QVERIFY(zelwire::sendWindowMessage(title("records").toStdString(), message));
    QVERIFY(zelwire::sendWindowMessage(title("records").toStdString(), message));
    QTRY_COMPARE(received.size(), 2);
    for (const QList<QVariant> &arguments : received) {
        QCOMPARE(arguments.at(0).toInt(), type);
        QCOMPARE(arguments.at(1).toInt(), payload.size());
        QCOMPARE(arguments.at(2).toByteArray(), payload);
    }
}

void tst_WindowMessageReceiver::titleTakenByAnother() {
    WindowMessageReceiver first;
    WindowMessageReceiver second;
    QVERIFY(first.bind(title("taken")));
    QVERIFY(!second.bind(title("taken")));
}

// A window name is reachable by every user: a record from another one (here
// 'nobody', from a child that root turns into it) must not arrive.
void tst_WindowMessageReceiver::anotherUsersMessageIsDropped() {
    if (geteuid() != 0)
        QSKIP("needs root to send as another user");
    const passwd *nobody = getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0)
        QSKIP("no user 'nobody'");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    WindowMessageReceiver receiver;
    QVERIFY(receiver.bind(title("users")));
    QSignalSpy received(&receiver, &WindowMessageReceiver::messageReceived);
    const std::string name = title("users").toStdString();
    const auto foreign = zelwire::makeMessage(zelwire::MessageStop);
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and _exit.
        const bool sent = setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 &&
                          getuid() == uid && zelwire::sendWindowMessage(name, foreign);
        _exit(sent ? 0 : 1);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child could not send as nobody");
    // Records arrive in order: had the foreign one been taken, it would be
    // the first one received.
    QVERIFY(zelwire::sendWindowMessage(name, zelwire::progressMessage(7)));
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.first().first().toInt(), int(zelwire::MessageProgress));
}

QTEST_GUILESS_MAIN(tst_WindowMessageReceiver)
#include "tst_windowmessagereceiver.moc"
