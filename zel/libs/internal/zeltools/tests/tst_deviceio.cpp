// DeviceIO on image files (the everyday test device) and, for the SCSI
// pass-through, on a fake platform.
#include "appdirectory.h"
#include "devices/alignedbuffer.h"
#include "devices/deviceio.h"
#include "fakes/fakedevices.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <limits>
#include <memory>

// Qt Test calls init() before each test function, so every test gets an empty temporary directory
// of its own.
class tst_DeviceIO : public QObject {
    Q_OBJECT
private slots:
    void init();
    void readWriteAtOffsets_data();
    void readWriteAtOffsets();
    void negativeOffsetUsesPosition();
    void shortReadFails();
    void transferOutOfRangeFailsWithoutMoving();
    void closedDeviceFails();
    void sizeIsNotCachedAfterFailure();
    void openFailures_data();
    void openFailures();
    void exclusiveOpenRefusesSecondUser();
    void lockAndDismountOnImageSucceed();
    void deleteDriveLayoutZeroesTableAreas_data();
    void deleteDriveLayoutZeroesTableAreas();
    void imageHasNoDeviceNumberOrIdentify();
    void identify_data();
    void identify();
    void freeSpace();
    void freeSpaceOfMissingPathLogsOnce();
    void throughputBelowOneBlockIsZero();

private:
    // Every call writes the same disk.img and truncates it first, so a second call replaces the
    // first image at the same path. It returns empty if the file cannot be opened.
    QString makeImage(qint64 size, char fill);
    QByteArray contents(const QString &path);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_DeviceIO::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString tst_DeviceIO::makeImage(qint64 size, char fill) {
    const QString path = m_dir->filePath(QStringLiteral("disk.img"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(QByteArray(size, fill));
    return path;
}

QByteArray tst_DeviceIO::contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_DeviceIO::readWriteAtOffsets_data() {
    QTest::addColumn<qint64>("imageSize");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("length");
    // The first row is aligned in both offset and length. The second lies inside the sector that
    // starts at 1024. In the third, the piece 1000..1100 ends the 1100-byte file partway through
    // that sector, so the sector reaches past the end of the file.
    QTest::newRow("one sector") << qint64(64 * 1024) << qint64(8192) << 512;
    QTest::newRow("piece within a sector") << qint64(64 * 1024) << qint64(1000) << 100;
    QTest::newRow("piece ending the file within a sector") << qint64(1100) << qint64(1000) << 100;
}

// Direct transfers where they are aligned; the rest through the cache.
void tst_DeviceIO::readWriteAtOffsets() {
    QFETCH(qint64, imageSize);
    QFETCH(qint64, offset);
    QFETCH(int, length);
    const QString path = makeImage(imageSize, '\0');
    // The source is an AlignedBuffer, so a transfer that is aligned in offset and length can go
    // direct from it.
    const AlignedBuffer piece{std::size_t(length)};
    std::memset(piece.data(), 'w', std::size_t(length));
    DeviceIO device;
    QVERIFY(device.openReadWrite(path));
    QVERIFY(device.write(piece.data(), quint32(length), offset));
    QByteArray back(length, '\0');
    QVERIFY(device.read(back.data(), quint32(length), offset));
    QCOMPARE(back, QByteArray(length, 'w'));
    // The file is flushed and closed before it is read through QFile, so the comparison sees what
    // actually reached the file.
    QVERIFY(device.flush());
    device.close();
    QByteArray expected(imageSize, '\0');
    expected.replace(offset, length, QByteArray(length, 'w'));
    QCOMPARE(contents(path), expected);
}

void tst_DeviceIO::negativeOffsetUsesPosition() {
    // Each 512-byte sector holds its own index: bytes 0..511 are 0, and so on up to 3584..4095,
    // which are 7.
    QByteArray image(4096, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i / 512);
    const QString path = makeImage(0, '\0');
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();

    DeviceIO device;
    QVERIFY(device.openReadWrite(path));
    QByteArray buffer(512, '\0');
    // The read at 1024 leaves the position at 1536, so the next read, at offset -1, takes sector
    // 3.
    QVERIFY(device.read(buffer.data(), 512, 1024));
    QVERIFY(device.read(buffer.data(), 512, -1));
    QCOMPARE(buffer, QByteArray(512, char(3)));
    // With false the seek is relative. After the read the position is 2048, and 2048 - 1024 =
    // 1024, which is sector 2.
    QVERIFY(device.seek(-1024, false));
    QVERIFY(device.read(buffer.data(), 512, -1));
    QCOMPARE(buffer, QByteArray(512, char(2)));
    // With true the seek is absolute: 3584 is sector 7, the last one, and the write overwrites it
    // with 'z'.
    QVERIFY(device.seek(3584, true));
    QVERIFY(device.write(QByteArray(512, 'z').constData(), 512, -1));
    // After that write the position is 4096, and 4096 - 4097 = -1; a negative position is refused.
    QVERIFY(!device.seek(-4097, false));
    device.close();
    QCOMPARE(contents(path).mid(3584), QByteArray(512, 'z'));
    QCOMPARE(contents(path).mid(0, 3584), image.left(3584));
}

void tst_DeviceIO::shortReadFails() {
    // The file is 1000 bytes, so a 512-byte read at 512 can get only 488 bytes and fails as a
    // short transfer. Exactly 488 bytes succeeds.
    const QString path = makeImage(1000, 'a');
    DeviceIO device;
    QVERIFY(device.open(path));
    QByteArray buffer(512, '\0');
    QVERIFY(!device.read(buffer.data(), 512, 512));
    QCOMPARE(device.lastError().code, int(DeviceErrShortTransfer));
    QVERIFY(device.read(buffer.data(), 488, 512));
}

void tst_DeviceIO::transferOutOfRangeFailsWithoutMoving() {
    const QString path = makeImage(4096, 'a');
    DeviceIO device;
    QVERIFY(device.openReadWrite(path));
    QByteArray buffer(512, '\0');
    QVERIFY(device.read(buffer.data(), 512, 1024));
    // farAway + 512 goes past the qint64 limit, so these transfers must be refused before anything
    // is read, written or moved.
    const qint64 farAway = std::numeric_limits<qint64>::max() - 100;
    QVERIFY(!device.write(buffer.constData(), 512, farAway));
    QVERIFY(!device.read(buffer.data(), 512, farAway));
    // The failed transfers left the position after the first read.
    QVERIFY(device.read(buffer.data(), 512, -1));
    // seek must still work after the refused transfers, and the unchanged file shows the refused
    // write stored nothing.
    QVERIFY(device.seek(0, false));
    device.close();
    QCOMPARE(contents(path), QByteArray(4096, 'a'));
}

void tst_DeviceIO::closedDeviceFails() {
    DeviceIO device;
    char buffer[512] = {};
    unsigned char identify[512];
    QVERIFY(!device.isOpen());
    QVERIFY(!device.read(buffer, 512, 0));
    QVERIFY(!device.write(buffer, 512, 0));
    QVERIFY(!device.seek(0, true));
    QVERIFY(!device.lock());
    QVERIFY(!device.unlock());
    QVERIFY(!device.dismount());
    QVERIFY(!device.deleteDriveLayout());
    QVERIFY(!device.identify(identify));
    QVERIFY(!device.flush());
    QCOMPARE(device.deviceNumber(), -1);
    QCOMPARE(device.size(), qint64(0));
    // After the failed calls above, the error left on the device is DeviceErrNotOpen.
    QCOMPARE(device.lastError().code, int(DeviceErrNotOpen));
}

void tst_DeviceIO::sizeIsNotCachedAfterFailure() {
    const QString path = makeImage(12345, 'a');
    DeviceIO device;
    // Before any open, size() is 0.
    QCOMPARE(device.size(), qint64(0));
    QVERIFY(device.open(path));
    QCOMPARE(device.size(), qint64(12345));
    // Every open forgets the size of what was open before.
    QVERIFY(device.open(makeImage(4096, 'b')));
    QCOMPARE(device.size(), qint64(4096));
}

void tst_DeviceIO::openFailures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::newRow("missing file") << QStringLiteral("missing.img") << int(DeviceErrNoDevice);
    QTest::newRow("missing folder") << QStringLiteral("no/such.img") << int(DeviceErrNoDevice);
    QTest::newRow("a folder") << QStringLiteral(".") << int(DeviceErrInvalid);
}

void tst_DeviceIO::openFailures() {
    QFETCH(QString, name);
    QFETCH(int, code);
    DeviceIO device;
    // A good image is opened first, so the test shows that a failed open leaves nothing open and
    // that path() keeps the name that failed.
    QVERIFY(device.open(makeImage(4096, 'a')));
    QVERIFY(!device.open(m_dir->filePath(name)));
    QVERIFY(!device.isOpen());
    QCOMPARE(device.lastError().code, code);
    QCOMPARE(device.path(), m_dir->filePath(name));
}

void tst_DeviceIO::exclusiveOpenRefusesSecondUser() {
    const QString path = makeImage(4096, 'a');
    DeviceIO first;
    DeviceIO second;
    // While the first device holds the image exclusively, the second gets DeviceErrBusy; once the
    // first is closed, the same open succeeds.
    QVERIFY(first.openExclusive(path));
    QVERIFY(!second.openExclusive(path));
    QCOMPARE(second.lastError().code, int(DeviceErrBusy));
    first.close();
    QVERIFY(second.openExclusive(path));
}

void tst_DeviceIO::lockAndDismountOnImageSucceed() {
    DeviceIO device;
    QVERIFY(device.openReadWrite(makeImage(4096, 'a')));
    QVERIFY(device.lock());
    QVERIFY(device.dismount());
    QVERIFY(device.unlock());
    QVERIFY(device.flush());
}

void tst_DeviceIO::deleteDriveLayoutZeroesTableAreas_data() {
    QTest::addColumn<qint64>("size");
    QTest::newRow("1 MiB image") << qint64(1024 * 1024);
    QTest::newRow("image smaller than both areas") << qint64(40 * 512);
}

void tst_DeviceIO::deleteDriveLayoutZeroesTableAreas() {
    QFETCH(qint64, size);
    // The 0xAA fill makes the zeroed areas stand out from the bytes that must survive.
    const QString path = makeImage(size, char(0xAA));
    DeviceIO device;
    QVERIFY(device.openReadWrite(path));
    QVERIFY(device.deleteDriveLayout());
    device.close();
    const QByteArray after = contents(path);
    QCOMPARE(after.size(), size);
    // 34 sectors are zeroed at the start and 33 at the end. For 1 MiB (2048 sectors), the 1981
    // sectors between them keep 0xAA. For 40 sectors the two areas overlap (34 + 33 > 40), middle
    // comes out as 0, and the whole image must be zero.
    const qint64 leading = std::min<qint64>(size, 34 * 512);
    const qint64 trailing = std::min<qint64>(size, 33 * 512);
    QCOMPARE(after.left(leading), QByteArray(leading, '\0'));
    QCOMPARE(after.right(trailing), QByteArray(trailing, '\0'));
    const qint64 middle = std::max<qint64>(0, size - leading - trailing);
    QCOMPARE(after.mid(leading, middle), QByteArray(middle, char(0xAA)));
}

void tst_DeviceIO::imageHasNoDeviceNumberOrIdentify() {
    DeviceIO device;
    QVERIFY(device.open(makeImage(4096, 'a')));
    QCOMPARE(device.deviceNumber(), -1);
    unsigned char data[512];
    std::fill_n(data, 512, 0xFF);
    // identify fails on an image, and it clears the buffer: byte 0 goes from 0xFF to 0.
    QVERIFY(!device.identify(data));
    QCOMPARE(data[0], 0);
}

void tst_DeviceIO::identify_data() {
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("drive answers") << QByteArray("QEMU HARDDISK") << true;
    QTest::newRow("all-zero answer") << QByteArray() << false;
}

void tst_DeviceIO::identify() {
    QFETCH(QByteArray, model);
    QFETCH(bool, succeeds);
    FakeDevicePlatform platform;
    // Without a model the fake keeps its default answer, and that row expects identify to fail.
    if (!model.isEmpty())
        platform.answer = identifyWithModel(model);
    DeviceIO device(platform);
    QVERIFY(device.open(FakeDevicePlatform::DevicePath));
    unsigned char data[512];
    QCOMPARE(device.identify(data), succeeds);
    // The exact command block sent is pinned here: 12 bytes used out of a 16-byte array, with the
    // tail zero, and 512 bytes coming in.
    const std::array<std::uint8_t, 16> cdb = {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 0};
    QCOMPARE(platform.lastCommand.cdb, cdb);
    QCOMPARE(platform.lastCommand.cdbLength, 12);
    QCOMPARE(platform.lastCommand.direction, ScsiCmdIn::DataIn);
    QCOMPARE(platform.lastCommand.dataLength, 512u);
    // The string taken from the answer must equal the fake's model; in the failing row both are
    // empty.
    QCOMPARE(DeviceIO::identifyString(data, 27, 20), QString::fromLatin1(model));
}

void tst_DeviceIO::freeSpace() {
    QVERIFY(DeviceIO::freeSpace(m_dir->path()) > 0);
}

void tst_DeviceIO::freeSpaceOfMissingPathLogsOnce() {
    // With the level set to LevelFile, error lines go to Logs/zel.log under the data path, and the
    // folder is created beforehand.
    QDir().mkpath(AppDirectory::dataPath() + QStringLiteral("/Logs"));
    Logger::instance().setLevel(Logger::LevelFile);
    const QString log = AppDirectory::dataPath() + QStringLiteral("/Logs/zel.log");
    // The count is taken before and after the call, so lines left in the log by earlier runs don't
    // matter.
    const auto errorLines = [this, &log] { return contents(log).count("[ERROR] [deviceio:"); };
    const auto before = errorLines();
    QCOMPARE(DeviceIO::freeSpace(m_dir->filePath(QStringLiteral("no/such/folder"))), quint64(0));
    QCOMPARE(errorLines(), before + 1);
    QVERIFY(contents(log).contains("[DeviceIO::freeSpace] Unable to get free space 2\n"));
    // The level goes back to off, so later tests do not write to the log.
    Logger::instance().setLevel(Logger::LevelOff);
}

void tst_DeviceIO::throughputBelowOneBlockIsZero() {
    const QString path = makeImage(2 * 1024 * 1024, 'a');
    // A size one byte short of 2 MiB gives 0 for either value of the third argument. A missing
    // path gives 0 too, and the image must come out unchanged.
    QCOMPARE(measureThroughput(path, 2 * 1024 * 1024 - 1, false), 0.0f);
    QCOMPARE(measureThroughput(path, 2 * 1024 * 1024 - 1, true), 0.0f);
    QCOMPARE(measureThroughput(m_dir->filePath(QStringLiteral("missing")), 10485760, false), 0.0f);
    QCOMPARE(contents(path), QByteArray(2 * 1024 * 1024, 'a'));
}

QTEST_GUILESS_MAIN(tst_DeviceIO)
#include "tst_deviceio.moc"
