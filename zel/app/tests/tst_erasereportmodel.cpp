// The hexadecimal dump of a device: its window, its scrolling and its lines.
#include "erase/erasereportmodel.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Tests EraseReportLine formatting, and EraseReportModel's window over image files that makeDevice
// writes into a temporary folder.
class TestEraseReportModel : public QObject {
    Q_OBJECT

private slots:
    void formatsLine_data();
    void formatsLine();
    void startsAtPosition_data();
    void startsAtPosition();
    void scrollsByQuarters();
    void showsZerosForUnreadableDevice();

private:
    // A device whose every 16-byte line holds its own line number.
    QString makeDevice(qint64 size);
    QTemporaryDir m_dir;
};

QString TestEraseReportModel::makeDevice(qint64 size) {
    QByteArray data(size, '\0');
    for (qint64 at = 0; at + 4 <= size; at += 16) {
        const quint32 line = quint32(at / 16);
        std::memcpy(data.data() + at, &line, 4);
    }
    const QString path = m_dir.filePath(QStringLiteral("device-%1.img").arg(size));
    QFile file(path);
    // An empty path means the write failed, and callers check for it.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != size)
        return QString();
    return path;
}

void TestEraseReportModel::formatsLine_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");

    // A line holds a 10-digit hex offset, two groups of eight bytes, then the text, where 0x01 and
    // 0x7F show as '.'.
    QTest::newRow("text and control bytes")
        << qint64(0x1A2B) << QByteArray("Hello, \x01\x7F world!!", 16)
        << QStringLiteral("0000001A2B  48 65 6C 6C 6F 2C 20 01  7F 20 77 6F 72 6C 64 21  "
                          "Hello, .. world!");
    // Latin-1 letters show as themselves, while 0xAD, 0xA0, 0x00 and 0x80 to 0x9F show as '.'.
    QTest::newRow("latin-1, soft hyphen hidden")
        << qint64(16)
        << QByteArray("\xE9\xAD\xA0\xA1\xFF\x00\x80\x9F\x20\x7E\x41\x42\x43\x44\x45\x46", 16)
        << QStringLiteral("0000000010  E9 AD A0 A1 FF 00 80 9F  20 7E 41 42 43 44 45 46  "
                          "\u00E9..\u00A1\u00FF... ~ABCDEF");
}

void TestEraseReportModel::formatsLine() {
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    const EraseReportLine reportLine(offset,
                                     reinterpret_cast<const unsigned char *>(bytes.constData()));
    QCOMPARE(reportLine.line(), line);
}

void TestEraseReportModel::startsAtPosition_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("position");
    QTest::addColumn<qint64>("start");

    // The starts equal (size − 8192) × position / 1000, rounded down to a multiple of 512. For
    // example, (1000000 − 8192) × 500 / 1000 = 495904, which rounds down to 495616.
    QTest::newRow("end of a million bytes") << qint64(1000000) << 1000 << qint64(991744);
    QTest::newRow("middle") << qint64(1000000) << 500 << qint64(495616);
    QTest::newRow("device smaller than the window") << qint64(4096) << 1000 << qint64(0);
}

void TestEraseReportModel::startsAtPosition() {
    QFETCH(qint64, size);
    QFETCH(int, position);
    QFETCH(qint64, start);

    const QString path = makeDevice(size);
    QVERIFY(!path.isEmpty());
    EraseReportModel model;
    model.setSize(size);
    model.setDevice(path);
    QSignalSpy moved(&model, &EraseReportModel::positionChanged);
    model.setPosition(position);
    // Setting a new position emits positionChanged once, and setting the same position again emits
    // nothing.
    QCOMPARE(moved.size(), 1);
    model.setPosition(position);
    QCOMPARE(moved.size(), 1);

    // The window always holds LineCount lines covering 8192 bytes, even past the end of a
    // 4096-byte device.
    QCOMPARE(model.lineList().size(), EraseReportModel::LineCount);
    QCOMPARE(model.lineList().first()->offset(), start);
    QCOMPARE(model.lineList().last()->offset(), start + 8192 - 16);
    const QString firstLine = model.lineList().first()->line();
    quint32 number = quint32(start / 16);
    // The first line's bytes are checked only when it lies wholly inside the device.
    if (start + 16 <= size)
        QVERIFY2(firstLine.startsWith(QStringLiteral("%1  %2")
                                          .arg(start, 10, 16, QLatin1Char('0'))
                                          .arg(number & 0xFF, 2, 16, QLatin1Char('0'))
                                          .toUpper()),
                 qPrintable(firstLine));
}

void TestEraseReportModel::scrollsByQuarters() {
    const qint64 size = 64 * 1024;
    const QString path = makeDevice(size);
    EraseReportModel model;
    model.setSize(size);
    model.setDevice(path);
    QVERIFY(!model.preLoad());

    // Down to the end, then back to the start: every line shows its own bytes.
    int steps = 0;
    while (model.postLoad())
        ++steps;
    // Each postLoad moves the window 2048 bytes, a quarter of it. With 64 KiB that gives (65536 −
    // 8192) / 2048 = 28 steps.
    QCOMPARE(steps, int((size - 8192) / 2048));
    QCOMPARE(model.lineList().last()->offset(), size - 16);
    const auto checkLines = [&] {
        for (const EraseReportLine *line : model.lineList()) {
            const quint32 number = quint32(line->offset() / 16);
            const QString bytes = QStringLiteral("%1 %2")
                                      .arg(number & 0xFF, 2, 16, QLatin1Char('0'))
                                      .arg((number >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                      .toUpper();
            // After the 10-digit offset and two spaces, characters 12 to 16 hold the first two
            // bytes as "LL HH".
            if (line->line().mid(12, 5) != bytes)
                return false;
        }
        return true;
    };
    QVERIFY(checkLines());
    while (model.preLoad())
        --steps;
    QCOMPARE(steps, 0);
    QCOMPARE(model.lineList().first()->offset(), qint64(0));
    QVERIFY(checkLines());
}

void TestEraseReportModel::showsZerosForUnreadableDevice() {
    EraseReportModel model;
    model.setSize(1 << 20);
    // The file does not exist, so every shown byte reads as zero instead of failing.
    model.setDevice(m_dir.filePath(QStringLiteral("missing.img")));
    model.setPosition(500);
    QVERIFY(model.lineList().first()->line().contains(
        QStringLiteral("00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  ................")));
}

QTEST_GUILESS_MAIN(TestEraseReportModel)
#include "tst_erasereportmodel.moc"
