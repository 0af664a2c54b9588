#include "windowmessagereceiver.h"

#include <QSignalSpy>
#include <QTest>

class tst_WindowMessageReceiver : public QObject {
    Q_OBJECT
private slots:
    void records_data();
    void records();
    void titleTakenByAnother();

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

QTEST_GUILESS_MAIN(tst_WindowMessageReceiver)
#include "tst_windowmessagereceiver.moc"
