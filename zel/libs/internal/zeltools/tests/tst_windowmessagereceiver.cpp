#include "windowmessagereceiver.h"

#include <QSignalSpy>
#include <QTest>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

class tst_WindowMessageReceiver : public QObject {
    Q_OBJECT
private slots:
    void records_data();
    void records();
    void titleTakenByAnother();
    void anotherUsersMessageIsDropped();
    void rootsMessageIsDropped();

private:
    struct Ids {
        uid_t uid;
        gid_t gid;
    };
    // Root can act as 'nobody' in a forked child: its ids, or none.
    static std::optional<Ids> nobody();
    static bool becomeUser(Ids ids);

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

std::optional<tst_WindowMessageReceiver::Ids> tst_WindowMessageReceiver::nobody() {
    const passwd *user = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    if (!user || user->pw_uid == 0)
        return std::nullopt;
    return Ids{user->pw_uid, user->pw_gid};
}

// In a forked child, with async-signal-safe calls only.
bool tst_WindowMessageReceiver::becomeUser(Ids ids) {
    return setgroups(0, nullptr) == 0 && setgid(ids.gid) == 0 && setuid(ids.uid) == 0 &&
           getuid() == ids.uid;
}

// A window name is reachable by every user: a record from another one (here
// 'nobody', from a child that root turns into it) must not arrive.
void tst_WindowMessageReceiver::anotherUsersMessageIsDropped() {
    const auto ids = nobody();
    if (!ids)
        QSKIP("needs root and a user 'nobody'");
    WindowMessageReceiver receiver;
    QVERIFY(receiver.bind(title("users")));
    QSignalSpy received(&receiver, &WindowMessageReceiver::messageReceived);
    const std::string name = title("users").toStdString();
    const auto foreign = zelwire::makeMessage(zelwire::MessageStop);
    const pid_t child = fork();
    if (child == 0)
        _exit(becomeUser(*ids) && zelwire::sendWindowMessage(name, foreign) ? 0 : 1);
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

// Root is another user too: its record does not reach nobody's window.
void tst_WindowMessageReceiver::rootsMessageIsDropped() {
    const auto ids = nobody();
    if (!ids)
        QSKIP("needs root and a user 'nobody'");
    const std::string name = title("root").toStdString();
    int ready[2], sent[2];
    QVERIFY(pipe(ready) == 0 && pipe(sent) == 0);
    const pid_t child = fork();
    if (child == 0) {
        zelwire::WindowEndpoint window;
        char byte = 0;
        if (!becomeUser(*ids) || !window.bind(name) || write(ready[1], &byte, 1) != 1 ||
            read(sent[0], &byte, 1) != 1 ||
            !zelwire::sendWindowMessage(name, zelwire::progressMessage(7)))
            _exit(2);
        // Root's record came first: the first one taken must be the child's own.
        pollfd fds{window.fd(), POLLIN, 0};
        while (poll(&fds, 1, 5000) > 0) {
            if (const auto message = window.receive())
                _exit(message->type == zelwire::MessageProgress ? 0 : 1);
        }
        _exit(3);
    }
    close(ready[1]);
    close(sent[0]);
    char byte = 0;
    const bool childReady = child > 0 && read(ready[0], &byte, 1) == 1;
    const bool rootSent =
        childReady && zelwire::sendWindowMessage(name, zelwire::makeMessage(zelwire::MessageStop));
    if (childReady)
        QVERIFY(write(sent[1], &byte, 1) == 1);
    close(ready[0]);
    close(sent[1]);
    int status = 0;
    QVERIFY(child > 0 && waitpid(child, &status, 0) == child);
    QVERIFY(rootSent);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0); // 1: root's record was taken
}

QTEST_GUILESS_MAIN(tst_WindowMessageReceiver)
#include "tst_windowmessagereceiver.moc"
