// The erase task on image files and folders (loop devices as root only).
#include "erase/erasepattern.h"
#include "erase/erasesystem.h"
#include "erase/linux/linuxerasesystem.h"
#include "erase/zelerase.h"
#include "fakes/fakedevices.h"
#include "fakes/fakeerase.h"
#include "loopdevice.h"
#include "taskend.h"
#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>
#include <utility>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// One mebibyte, the unit for the sizes of the test images.
constexpr qint64 MiB = 1024 * 1024;
// The erase's block size in bytes. The size checks below make it 2 MiB: 5 MiB + 700 bytes splits
// into two whole blocks, then 1 MiB + 512 bytes, with 188 bytes left over.
constexpr qint64 Block = qint64(ZelErase::BlockSize);

// The real devices, with every open and write recorded; it can refuse the
// lock, change a written block behind the erase's back before it is read, and
// fail the write at one offset once, then run `beforeReopen` as the device is
// opened for writing again.
class RecordingPlatform : public DevicePlatform {
public:
    // Each write handed to a handle, as (offset, length). It is appended before failAt is checked,
    // so a write that is made to fail is listed as well.
    QList<QPair<qint64, qint64>> writes;
    // The number of writes made before each flush.
    QList<qsizetype> flushes;
    // Counts successful opens in any mode other than ReadOnly. Once it is above zero, the next
    // such open runs beforeReopen first.
    int writableOpens = 0;
    // When set, lock() answers DeviceErrBusy and lastError() reports a busy error, as for a device
    // held by another program.
    bool lockFails = false;
    // When set, every flush answers DeviceErrIo and the real flush is skipped. It is still
    // recorded in flushes.
    bool flushFails = false;
    // Offset of a write after which the byte 100 bytes into that block becomes 'X'. It is set to
    // -1 when not used.
    qint64 corruptAt = -1;
    // Offset whose first write returns DeviceErrIo without writing. It is reset to -1 at that
    // point, so a retry at the same offset reaches the device.
    qint64 failAt = -1;
    // Runs once, just before a second or later writable open. It can change what the path names
    // before the erase opens it again.
    std::function<void()> beforeReopen;
    // Called on the erase's thread before each write.
    std::function<void(qint64 offset)> beforeWrite;

    // The hook runs before the real open, so that open already sees any change the hook makes.
    // std::exchange clears the hook before calling it, so it never runs twice.
    std::unique_ptr<DeviceHandle> open(const QString &path, OpenMode mode,
                                       DeviceError &error) override {
        if (mode != ReadOnly && writableOpens > 0 && beforeReopen)
            std::exchange(beforeReopen, nullptr)();
        // The real platform does the open. On failure the error it filled in is returned
        // unchanged, and the open is not counted.
        auto handle = systemDevicePlatform().open(path, mode, error);
        if (!handle)
            return nullptr;
        if (mode != ReadOnly)
            ++writableOpens;
        // Wraps the real handle, so every write, flush and lock goes through the recording below.
        return std::make_unique<Handle>(*this, std::move(handle), path);
    }
    // Free space is not faked: the question goes straight to the real platform.
    int freeSpace(const QString &path, quint64 &bytes, DeviceError &error) override {
        return systemDevicePlatform().freeSpace(path, bytes, error);
    }

private:
    // A forwarding handle that keeps a reference to its platform, so all of its handles share one
    // record of writes and flushes.
    class Handle : public ForwardingHandle {
    public:
        Handle(RecordingPlatform &platform, std::unique_ptr<DeviceHandle> inner, QString path)
            : ForwardingHandle(std::move(inner))
            , m_platform(platform)
            , m_path(std::move(path)) {}
        // Records the write, may fail it once at failAt, and may change the device afterwards at
        // corruptAt.
        qint64 writeAt(const void *buffer, qint64 length, qint64 offset) override {
            if (m_platform.beforeWrite)
                m_platform.beforeWrite(offset);
            m_platform.writes.append({offset, length});
            // A failed write returns the error without passing any bytes to the device.
            if (offset == m_platform.failAt) {
                m_platform.failAt = -1;
                return DeviceErrIo;
            }
            const qint64 written = ForwardingHandle::writeAt(buffer, length, offset);
            // The byte is changed only after the real write has landed. That way a verify read
            // sees data that differs from what the erase wrote.
            if (offset == m_platform.corruptAt) {
                // Through a descriptor of the test's own.
                QFile file(m_path);
                if (file.open(QIODevice::ReadWrite) && file.seek(offset + 100))
                    file.write("X", 1);
            }
            return written;
        }
        // Stores how many writes came before this flush. A value of 3 means the flush followed the
        // third recorded write.
        int flush() override {
            m_platform.flushes.append(m_platform.writes.size());
            return m_platform.flushFails ? int(DeviceErrIo) : ForwardingHandle::flush();
        }
        // A refused lock never reaches the real handle.
        int lock() override {
            return m_platform.lockFails ? int(DeviceErrBusy) : ForwardingHandle::lock();
        }
        // Kept consistent with lock(), so the erase reads a busy error after the refused lock.
        DeviceError lastError() const override {
            return m_platform.lockFails ? DeviceError{DeviceErrBusy, 16, "busy"}
                                        : ForwardingHandle::lastError();
        }

    private:
        RecordingPlatform &m_platform;
        QString m_path;
    };
};

using zeltest::Loop;
using zeltest::run;

// Runs the erase task until it ends and returns its result, 0 or one of the ZelErase codes
// compared in the tests.
int runToEnd(ZelErase &erase) {
    return runTaskToEnd(erase, 60000, 1000);
}

// Every pass gets the same verify flag. For example, passesOf({0, 4}, true) gives a verified
// type-0 pass followed by a verified type-4 pass.
QList<ErasePass> passesOf(std::initializer_list<int> types, bool verify = false) {
    QList<ErasePass> passes;
    for (int type : types)
        passes.append({type, verify});
    return passes;
}

// One EraseItem per path, all starting from the same initial values.
QList<EraseItem> itemsOf(const QStringList &paths) {
    QList<EraseItem> items;
    for (const QString &path : paths)
        items.append({path, false, 0});
    return items;
}

} // namespace

// Each slot uses its own file name. Files made in m_dir are written fresh at the start of the test
// that uses them.
class TestZelErase : public QObject {
    Q_OBJECT

private slots:
    void fillsPatterns_data();
    void fillsPatterns();
    void erasesImageWithEveryMethod_data();
    void erasesImageWithEveryMethod();
    void resumesAtSavedPassAndBlock();
    void flushedPositionWaitsForFlush_data();
    void flushedPositionWaitsForFlush();
    void verificationCatchesChangedBlock();
    void passEndsOnDisk_data();
    void passEndsOnDisk();
    void refusesBeforeWriting_data();
    void refusesBeforeWriting();
    void refusesUnformattablePartition_data();
    void refusesUnformattablePartition();
    void unmountsVolumesOfItsOwnDisk_data();
    void unmountsVolumesOfItsOwnDisk();
    void endsWhenDeviceIsGoneOrReplaced_data();
    void endsWhenDeviceIsGoneOrReplaced();
    void endsWhenLoopDeviceIsReplaced();
    void refusesImageBackingLoopDevice();
    void reformatsPartition_data();
    void reformatsPartition();
    void buildsMkfsCommand_data();
    void buildsMkfsCommand();
    void erasesFilesAndFolders();
    void reportsFileStatus_data();
    void reportsFileStatus();
    void reportsCopyOnWrite_data();
    void reportsCopyOnWrite();
    void neverFollowsLinksOutOfChosenFolder();
    void erasesLoopDeviceAndFormats();
    void findsSystemDevices();
    void leavesNoTraceOfErasedFile();

private:
    // Shared by every test slot and removed with the test object. Tests that delete files use
    // their own QTemporaryDir instead.
    QTemporaryDir m_dir;
};

// Types 0, 2, 3 and 4 fill with one byte each, and an unknown type falls back to zeros. Type 5
// repeats the custom bytes, read as text when ascii is true and as hex otherwise.
void TestZelErase::fillsPatterns_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<bool>("ascii");
    QTest::addColumn<QByteArray>("expectedStart");
    QTest::addColumn<QByteArray>("expectedEnd");

    QTest::newRow("zero") << 0 << "" << true << QByteArray(4, '\0') << QByteArray(4, '\0');
    QTest::newRow("AA") << 2 << "" << true << QByteArray(4, '\xAA') << QByteArray(4, '\xAA');
    QTest::newRow("55") << 3 << "" << true << QByteArray(4, '\x55') << QByteArray(4, '\x55');
    QTest::newRow("FF") << 4 << "" << true << QByteArray(4, '\xFF') << QByteArray(4, '\xFF');
    QTest::newRow("unknown type") << 9 << "" << true << QByteArray(4, '\0') << QByteArray(4, '\0');
    // Three hex bytes in a 2,097,152-byte block: 2,097,152 = 3 × 699,050 + 2. The last three bytes
    // sit at pattern positions 2, 0 and 1, giving EF AB CD.
    QTest::newRow("hex with colon and spaces")
        << 5 << "AB:CD EF" << false << QByteArray("\xAB\xCD\xEF\xAB\xCD\xEF")
        << QByteArray("\xEF\xAB\xCD"); // 2 MiB = 3 x 699,050 + 2
    // Doubled spaces are skipped too. Four bytes divide 2 MiB evenly, so the block ends on the
    // last pattern byte, EF.
    QTest::newRow("hex DE AD BE EF")
        << 5 << "DE:AD BE  EF" << false << QByteArray("\xDE\xAD\xBE\xEF\xDE")
        << QByteArray("\xBE\xEF");
    QTest::newRow("ascii three bytes")
        << 5 << "xyz" << true << QByteArray("xyzxyz") << QByteArray("zxy");
    // An empty custom pattern gives zeros, as an unknown type does.
    QTest::newRow("empty custom") << 5 << "" << false << QByteArray(4, '\0') << QByteArray(4, '\0');
}

// Fills one whole block and checks only its two ends, where the pattern's start and wraparound
// show.
void TestZelErase::fillsPatterns() {
    QFETCH(int, type);
    QFETCH(QString, custom);
    QFETCH(bool, ascii);
    QFETCH(QByteArray, expectedStart);
    QFETCH(QByteArray, expectedEnd);

    // The 0x11 filler differs from every expected byte, so any byte the fill skipped would fail
    // the comparison.
    QByteArray buffer(Block, '\x11');
    RandomStream random;
    fillPattern(reinterpret_cast<unsigned char *>(buffer.data()), std::size_t(buffer.size()), type,
                customPatternBytes(custom, ascii), random);
    QCOMPARE(buffer.left(expectedStart.size()), expectedStart);
    QCOMPARE(buffer.right(expectedEnd.size()), expectedEnd);
}

// Each row lists the pass types and the byte the last pass should leave behind.
void TestZelErase::erasesImageWithEveryMethod_data() {
    QTest::addColumn<QList<ErasePass>>("passes");
    QTest::addColumn<char>("last"); // 'R' for random

    QTest::newRow("zero fill") << passesOf({0}) << '\0';
    QTest::newRow("random plus zeros") << passesOf({1, 0}) << '\0';
    QTest::newRow("alternate plus zeros") << passesOf({2, 3, 0}) << '\0';
    // Ends on a random pass, so the content is checked for lack of repetition instead of one byte.
    QTest::newRow("double alternate plus random") << passesOf({2, 3, 2, 3, 2, 1}) << 'R';
    // The last pass is type 4, so every erased byte is 0xFF.
    QTest::newRow("custom ones, verified") << passesOf({0, 4}, true) << '\xFF';
    // The custom pattern set in the test is the ASCII text "C", so a type-5 pass fills with 'C'.
    QTest::newRow("custom pattern") << passesOf({5}) << 'C';
}

void TestZelErase::erasesImageWithEveryMethod() {
    QFETCH(QList<ErasePass>, passes);
    QFETCH(char, last);

    // 5 MiB + 700 bytes: two whole blocks, then 1 MiB + 512 bytes; the last
    // 188 bytes make no whole sector and stay.
    const qint64 size = 5 * MiB + 700;
    const QString image = m_dir.filePath(QStringLiteral("disk.img"));
    QVERIFY(writeFile(image, QByteArray(size, '\x11')));

    RecordingPlatform platform;
    FakeEraseSystem system;
    ZelErase erase(nullptr, platform, system);
    erase.setDevice(image, quint64(size));
    erase.setPasses(passes, 0);
    erase.setCustomPattern(QStringLiteral("C"), true);
    QCOMPARE(runToEnd(erase), 0);

    // Each pass makes three writes: two whole blocks and the 1 MiB + 512 byte remainder. The
    // 188-byte tail is never written.
    const QList<QPair<qint64, qint64>> perPass{{0, Block}, {Block, Block}, {2 * Block, MiB + 512}};
    QCOMPARE(platform.writes.mid(platform.writes.size() - 3), perPass);
    // Exactly three writes per pass, so no block is written twice.
    QCOMPARE(platform.writes.size(), 3 * passes.size());
    // After the last pass the pass counter equals the number of passes, one past the last index.
    QCOMPARE(erase.currentPass(), quint8(passes.size()));
    // Processed bytes count the full size per pass, the unwritten 188-byte tail included. For
    // example, 3 passes of 5 MiB + 700 give 3 × (5 MiB + 700).
    QCOMPARE(erase.processedBytes(), qint64(passes.size()) * size);

    const QByteArray content = readFile(image);
    const QByteArray erased = content.left(size - 188);
    // The tail that makes no whole 512-byte sector keeps its original 0x11 bytes.
    QCOMPARE(content.right(188), QByteArray(188, '\x11'));
    if (last == 'R') {
        // No sector left as it was, no sector of a single repeated byte, and
        // no block a copy of another.
        for (qint64 at = 0; at < erased.size(); at += 512) {
            const QByteArray sector = erased.mid(at, 512);
            // A sector counts as random if its first byte does not fill all 512 of its bytes. The
            // failing offset is printed.
            QVERIFY2(sector.count(sector.at(0)) < 512, qPrintable(QString::number(at)));
        }
        // The first block must differ from the second, and its first MiB from the shorter
        // remainder, so the generator does not repeat per block.
        QVERIFY(erased.left(Block) != erased.mid(Block, Block));
        QVERIFY(erased.left(MiB) != erased.mid(2 * Block, MiB));
    } else {
        // A fixed-pattern pass must leave every erased byte equal to the expected byte.
        QCOMPARE(erased.count(last), erased.size());
    }
}

// Starts at pass index 1 and block 1 of a three-block image, as when resuming a saved erase.
void TestZelErase::resumesAtSavedPassAndBlock() {
    const qint64 size = 3 * Block;
    const QString image = m_dir.filePath(QStringLiteral("resume.img"));
    QVERIFY(writeFile(image, QByteArray(size, '\x11')));

    RecordingPlatform platform;
    FakeEraseSystem system;
    ZelErase erase(nullptr, platform, system);
    erase.setDevice(image, quint64(size));
    // Passes are zeros and then 0xFF. Starting at index 1 skips the zero pass entirely.
    erase.setPasses(passesOf({0, 4}), 1);
    erase.setBlockOffset(1);
    QSignalSpy passes(&erase, &ZelErase::passStarted);
    QCOMPARE(runToEnd(erase), 0);

    // Block 0 of the resumed pass is skipped, so only blocks 1 and 2 are written.
    const QList<QPair<qint64, qint64>> expected{{Block, Block}, {2 * Block, Block}};
    QCOMPARE(platform.writes, expected);
    // Only the resumed pass starts. The spy records one signal, with arguments 2 and 2.
    QCOMPARE(passes.size(), 1);
    QCOMPARE(passes.first(), (QList<QVariant>{2, 2}));
    // The skipped pass and the skipped block both count as processed. For example, 2 passes × 3
    // blocks give 2 × size, although only two blocks were written.
    QCOMPARE(erase.processedBytes(), 2 * size);
    const QByteArray content = readFile(image);
    // The block before the resume offset keeps its 0x11 content, because neither pass wrote it.
    QCOMPARE(content.left(Block), QByteArray(Block, '\x11'));
    QCOMPARE(content.mid(Block), QByteArray(2 * Block, '\xFF'));

    // A pass beyond the list starts over.
    erase.setPasses(passesOf({0}), 5);
    QCOMPARE(erase.currentPass(), quint8(0));
}

// Each row gives the flush interval and the block offset expected just before the sixth write of
// the first pass.
void TestZelErase::flushedPositionWaitsForFlush_data() {
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<quint64>("flushedBlock");
    // With a zero interval every block is flushed, so five written blocks give offset 5.
    QTest::newRow("flushed after every block") << 0 << quint64(5);
    // An hour-long interval means no flush within the pass, so the saved offset stays at 0.
    QTest::newRow("not flushed within the pass") << 3600000 << quint64(0);
}

// The position offered for saving is the one the device was last flushed at:
// blocks written since are not counted until a flush makes them durable.
void TestZelErase::flushedPositionWaitsForFlush() {
    QFETCH(int, intervalMs);
    QFETCH(quint64, flushedBlock);
    const qint64 size = 8 * Block;
    const QString image = m_dir.filePath(QStringLiteral("flushed.img"));
    QVERIFY(writeFile(image, QByteArray(size, '\x11')));
    RecordingPlatform platform;
    FakeEraseSystem system;
    ZelErase erase(nullptr, platform, system);
    erase.setDevice(image, quint64(size));
    erase.setPasses(passesOf({4, 0}), 0);
    erase.setFlushInterval(std::chrono::milliseconds(intervalMs));
    // The hook runs before each write is recorded, so writes.size() counts earlier writes only. A
    // count of 5 means the sixth write comes next. A count of 8 at offset 0 is the first write of
    // the second pass of this eight-block image.
    std::optional<ErasePosition> beforeSixth, beforeSecondPass;
    platform.beforeWrite = [&](qint64 offset) {
        const qsizetype written = platform.writes.size();
        if (written == 5)
            beforeSixth = erase.flushedPosition();
        if (written == 8 && offset == 0)
            beforeSecondPass = erase.flushedPosition();
    };
    QCOMPARE(runToEnd(erase), 0);
    QVERIFY(beforeSixth && beforeSecondPass);
    QCOMPARE(beforeSixth->pass, quint8(0));
    QCOMPARE(beforeSixth->blockOffset, flushedBlock);
    // The end of a pass is always flushed.
    QCOMPARE(beforeSecondPass->pass, quint8(1));
    QCOMPARE(beforeSecondPass->blockOffset, quint64(0));
    // Progress is 0.5 when one of the two passes is done.
    QCOMPARE(beforeSecondPass->progress, 0.5f);
    // After the run the flushed position is pass 2, one past the last pass index.
    QCOMPARE(erase.flushedPosition().pass, quint8(2));
}

// Runs once without verify and once with it, each time on a fresh image and with block 1 changed
// after its write.
void TestZelErase::verificationCatchesChangedBlock() {
    const qint64 size = 3 * Block;
    const QString image = m_dir.filePath(QStringLiteral("verify.img"));
    for (const bool verify : {false, true}) {
        QVERIFY(writeFile(image, QByteArray(size, '\x11')));
        RecordingPlatform platform;
        // Changes the block at offset Block, the second of three.
        platform.corruptAt = Block;
        FakeEraseSystem system;
        ZelErase erase(nullptr, platform, system);
        erase.setDevice(image, quint64(size));
        erase.setPasses(passesOf({4}, verify), 0);
        // Only a verified pass notices the change and returns DeviceVerifyFailed. Without verify
        // the run succeeds.
        QCOMPARE(runToEnd(erase), verify ? int(ZelErase::DeviceVerifyFailed) : 0);
        // The erase goes on after the difference.
        QCOMPARE(platform.writes.size(), 3);
    }
}

// Each row sets whether flushes fail and the result that follows.
void TestZelErase::passEndsOnDisk_data() {
    QTest::addColumn<bool>("flushFails");
    QTest::addColumn<int>("result");
    QTest::newRow("flushed") << false << 0;
    // A failed flush turns the result into WriteFailed.
    QTest::newRow("flush fails") << true << int(ZelErase::WriteFailed);
}

// Writes bypass the system cache but may wait in the drive's: each pass is
// flushed after its last write, and a failed flush is no success.
void TestZelErase::passEndsOnDisk() {
    QFETCH(bool, flushFails);
    QFETCH(int, result);
    const QString image = m_dir.filePath(QStringLiteral("flush.img"));
    // Two blocks plus 512 bytes give three writes per pass, six for the two passes.
    QVERIFY(writeFile(image, QByteArray(2 * Block + 512, '\x11')));
    RecordingPlatform platform;
    platform.flushFails = flushFails;
    FakeEraseSystem system;
    ZelErase erase(nullptr, platform, system);
    erase.setDevice(image, quint64(2 * Block + 512));
    erase.setPasses(passesOf({4, 0}), 0);
    QCOMPARE(runToEnd(erase), result);
    // Six writes even when flushing fails, so a failed flush does not stop the next pass.
    QCOMPARE(platform.writes.size(), 6);
    // Flushes recorded after the third and sixth writes put one at the end of each pass.
    QVERIFY(platform.flushes.contains(3));
    QVERIFY(platform.flushes.contains(6));
}

// Each row describes one reason to refuse the device, and every row expects nothing written.
void TestZelErase::refusesBeforeWriting_data() {
    QTest::addColumn<bool>("partition");
    QTest::addColumn<bool>("system");
    QTest::addColumn<bool>("backsLoop");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("formatProblem");
    QTest::addColumn<int>("result");

    const int openFailed = ZelErase::OpenFailed;
    QTest::newRow("system disk") << false << true << false << false << "" << openFailed;
    QTest::newRow("system volume") << true << true << false << false << "" << openFailed;
    QTest::newRow("busy disk") << false << false << false << true << "" << openFailed;
    QTest::newRow("busy volume") << true << false << false << true << "" << openFailed;
    QTest::newRow("image backing a loop device")
        << false << false << true << false << "" << openFailed;
    QTest::newRow("volume backing a loop device")
        << true << false << true << false << "" << openFailed;
    // A known format problem is refused with FormatRefused before any pass, not left to fail after
    // the passes.
    QTest::newRow("volume that could not be formatted")
        << true << false << false << false << "label too long" << int(ZelErase::FormatRefused);
}

void TestZelErase::refusesBeforeWriting() {
    QFETCH(bool, partition);
    QFETCH(bool, system);
    QFETCH(bool, backsLoop);
    QFETCH(bool, busy);
    QFETCH(QString, formatProblem);
    QFETCH(int, result);

    const QString image = m_dir.filePath(QStringLiteral("system.img"));
    QVERIFY(writeFile(image, QByteArray(Block, '\x11')));
    RecordingPlatform platform;
    // A busy device is found out only by trying the lock, through RecordingPlatform.
    platform.lockFails = busy;
    FakeEraseSystem fakeSystem;
    fakeSystem.system = system;
    fakeSystem.backsLoop = backsLoop;
    fakeSystem.formatProblemText = formatProblem;
    ZelErase erase(nullptr, platform, fakeSystem);
    // Passing a label and a file system sets the device up as a partition. Without them it is a
    // whole disk.
    if (partition)
        erase.setDevice(image, Block, QStringLiteral("DATA"), QStringLiteral("EXT4"));
    else
        erase.setDevice(image, Block);
    erase.setPasses(passesOf({0}), 0);
    QCOMPARE(runToEnd(erase), result);

    // Only a busy device is opened, to find that out.
    QCOMPARE(platform.writableOpens, busy ? 1 : 0);
    // Checked for every row: no write, no format, and the image keeps its 0x11 content.
    QVERIFY(platform.writes.isEmpty());
    QVERIFY(fakeSystem.formatted.isEmpty());
    QCOMPARE(readFile(image), QByteArray(Block, '\x11'));
}

// Both rows are combinations that the system's own check rejects.
void TestZelErase::refusesUnformattablePartition_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("fileSystem");
    QTest::newRow("label too long for FAT32") << "TWELVECHARSX"
                                              << "FAT32";
    QTest::newRow("unknown file system") << "DATA"
                                         << "HFS";
}

// The system's own check, before the passes rather than after them.
void TestZelErase::refusesUnformattablePartition() {
    QFETCH(QString, label);
    QFETCH(QString, fileSystem);
    const QString image = m_dir.filePath(QStringLiteral("unformattable.img"));
    QVERIFY(writeFile(image, QByteArray(Block, '\x11')));
    RecordingPlatform platform;
    LinuxEraseSystem system;
    // Makes sure the real check rejects this combination, so a FormatRefused result below can come
    // from that check.
    QVERIFY(!system.formatProblem(label, fileSystem).isEmpty());
    ZelErase erase(nullptr, platform, system);
    erase.setDevice(image, Block, label, fileSystem);
    erase.setPasses(passesOf({0}), 0);
    QCOMPARE(runToEnd(erase), int(ZelErase::FormatRefused));
    // The device is never opened for writing, not even to test the lock.
    QCOMPARE(platform.writableOpens, 0);
    QCOMPARE(readFile(image), QByteArray(Block, '\x11'));
}

// Each row sets whether unmounting succeeds, which disk numbers are expected to be unmounted, and
// the result.
void TestZelErase::unmountsVolumesOfItsOwnDisk_data() {
    QTest::addColumn<bool>("unmountSucceeds");
    QTest::addColumn<QList<int>>("unmounted");
    QTest::addColumn<int>("result");
    // The fake disk's number, recorded in unmountedDisks on each unmount attempt.
    const int disk = FakeDiskPlatform::DiskNumber;
    QTest::newRow("unmounted") << true << QList<int>{disk} << 0;
    // Tried again, for mounts stacked on one another.
    QTest::newRow("a volume stays mounted")
        << false << QList<int>{disk, disk} << int(ZelErase::OpenFailed);
}

// Erases a fake disk, for which the erase first unmounts the volumes on that disk.
void TestZelErase::unmountsVolumesOfItsOwnDisk() {
    QFETCH(bool, unmountSucceeds);
    QFETCH(QList<int>, unmounted);
    QFETCH(int, result);
    FakeDiskPlatform disk(2 * Block);
    FakeEraseSystem system;
    system.unmountSucceeds = unmountSucceeds;
    ZelErase erase(nullptr, disk, system);
    erase.setDevice(FakeDiskPlatform::Path, quint64(2 * Block));
    erase.setPasses(passesOf({0}), 0);
    QCOMPARE(runToEnd(erase), result);
    // One entry per unmount attempt. After a failure the disk is tried a second time.
    QCOMPARE(system.unmountedDisks, unmounted);
    // The disk is opened for writing only when unmounting worked. Otherwise it stays unwritten and
    // keeps no zero bytes.
    QCOMPARE(disk.writableOpens, result == 0 ? 1 : 0);
    QCOMPARE(disk.content.count('\0'), result == 0 ? 2 * Block : 0);
}

// Each row sets how many times the write fails, what the path names afterwards, and the outcome.
void TestZelErase::endsWhenDeviceIsGoneOrReplaced_data() {
    QTest::addColumn<bool>("partition");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("result");
    // Blocks written (or tried) on the disk, and where a saved erase resumes.
    QTest::addColumn<int>("blockWrites");
    QTest::addColumn<int>("resumeBlock");

    const int removed = ZelErase::DeviceRemoved;
    // Same disk: six block-length writes, which are the five blocks plus the one failed try. The
    // erase succeeds, so there is no resume point.
    QTest::newRow("same disk again") << false << 1 << "same" << 0 << 6 << 0;
    // Gone: the first block plus the failed try. A saved erase resumes at the failing block, block
    // 1.
    QTest::newRow("disk gone") << false << 1 << "gone" << removed << 2 << 1;
    QTest::newRow("another disk took the name") << false << 1 << "serial" << removed << 2 << 1;
    QTest::newRow("another model") << false << 1 << "model" << removed << 2 << 1;
    QTest::newRow("another size") << false << 1 << "size" << removed << 2 << 1;
    QTest::newRow("a new medium") << false << 1 << "sequence" << removed << 2 << 1;
    QTest::newRow("another node number") << false << 1 << "device" << removed << 2 << 1;
    // A replaced partition is not formatted either. The empty formatted list checks this for every
    // row.
    QTest::newRow("partition replaced, never formatted")
        << true << 1 << "serial" << removed << 2 << 1;
    // Three blocks in a row, each tried twice.
    QTest::newRow("writes keep failing")
        << false << 100 << "same" << int(ZelErase::WriteFailed) << 7 << 1;
}

// A write fails at the second block; what the path names from then on
// decides whether the erase goes on.
void TestZelErase::endsWhenDeviceIsGoneOrReplaced() {
    QFETCH(bool, partition);
    QFETCH(int, failures);
    QFETCH(QString, after);
    QFETCH(int, result);
    QFETCH(int, blockWrites);
    QFETCH(int, resumeBlock);

    // Five blocks. The first write at offset Block, the second block, fails.
    const qint64 size = 5 * Block;
    FakeDiskPlatform disk(size);
    disk.failAt = Block;
    disk.failures = failures;
    disk.goneAfterFailure = after == QLatin1String("gone");
    // Identity the fake reports after the failure. Changing any single field makes it a different
    // device.
    DeviceIdentity &other = disk.identityAfterFailure;
    if (after == QLatin1String("serial"))
        other.serial = QStringLiteral("SN-B");
    else if (after == QLatin1String("model"))
        other.model = QStringLiteral("Other Disk");
    else if (after == QLatin1String("size"))
        other.size = size + Block;
    else if (after == QLatin1String("sequence"))
        ++other.sequence;
    else if (after == QLatin1String("device"))
        ++other.device;
    FakeEraseSystem system;
    ZelErase erase(nullptr, disk, system);
    if (partition)
        erase.setDevice(FakeDiskPlatform::Path, quint64(size), QStringLiteral("DATA"),
                        QStringLiteral("EXT4"));
    else
        erase.setDevice(FakeDiskPlatform::Path, quint64(size));
    erase.setPasses(passesOf({0}), 0);
    // The whole run must end within five seconds, so a vanished device does not leave the erase
    // waiting.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runToEnd(erase), result);
    QVERIFY(timer.elapsed() < 5000);

    // Only block-length writes are counted, the failed tries included.
    qsizetype written = 0;
    for (const auto &write : disk.writes)
        written += write.second == Block ? 1 : 0;
    QCOMPARE(written, blockWrites);
    QVERIFY(disk.strayWrites.isEmpty());
    QVERIFY(system.formatted.isEmpty());
    if (result != 0) {
        // On failure the saved position points at the block that failed, in the first pass.
        QCOMPARE(erase.blockOffset(), quint64(resumeBlock));
        QCOMPARE(erase.currentPass(), quint8(0));
    }
}

// Swaps the image behind a real loop device during the erase. The erase must see that its node now
// names another medium.
void TestZelErase::endsWhenLoopDeviceIsReplaced() {
    if (geteuid() != 0)
        QSKIP("needs root for loop devices");
    const qint64 size = 4 * Block;
    const QString first = m_dir.filePath(QStringLiteral("first.img"));
    const QString second = m_dir.filePath(QStringLiteral("second.img"));
    QVERIFY(writeFile(first, QByteArray(size, '\x11')));
    QVERIFY(writeFile(second, QByteArray(size, '\x22')));
    Loop loop(first);
    if (loop.node().isEmpty())
        QSKIP("no loop device available");
    const QString node = loop.node();

    RecordingPlatform platform;
    // The write to block 1 fails once. The next writable open of the node runs beforeReopen.
    platform.failAt = Block;
    // The first image goes away and the second one takes its node, as a
    // disk unplugged and another plugged in may.
    bool replaced = false;
    // Detaches the first image and attaches the second to the same node. replaced records whether
    // both losetup calls worked.
    platform.beforeReopen = [&] {
        replaced = run(QStringLiteral("losetup"), {"-d", node}) &&
                   run(QStringLiteral("losetup"), {node, second});
    };
    FakeEraseSystem system;
    ZelErase erase(nullptr, platform, system);
    erase.setDevice(node, quint64(size));
    erase.setPasses(passesOf({4}), 0);
    const int result = runToEnd(erase);
    QVERIFY(replaced);
    QCOMPARE(result, int(ZelErase::DeviceRemoved));
    // The second image, now behind the node, keeps its 0x22 content, so nothing was written to it
    // after the swap.
    QCOMPARE(readFile(second), QByteArray(size, '\x22'));
    // Block 0 of the first image got the 0xFF pass before the failure.
    QCOMPARE(readFile(first).left(Block), QByteArray(Block, '\xFF'));
    // The partition table areas at both ends were cleared before the pass.
    QCOMPARE(readFile(first).mid(Block, 2 * Block), QByteArray(2 * Block, '\x11'));
}

// Checks that an image behind a loop device is found under any hard link, and is refused in disk
// mode and in files mode.
void TestZelErase::refusesImageBackingLoopDevice() {
    if (geteuid() != 0)
        QSKIP("needs root for loop devices");
    const QString image = m_dir.filePath(QStringLiteral("backing.img"));
    const QString hardLink = m_dir.filePath(QStringLiteral("backing-link.img"));
    const QString copy = m_dir.filePath(QStringLiteral("backing-copy.img"));
    QVERIFY(writeFile(image, QByteArray(Block, '\x11')));
    QVERIFY(writeFile(copy, QByteArray(Block, '\x11')));
    // The hard link shares the image's inode, so it names the same file.
    QCOMPARE(::link(QFile::encodeName(image).constData(), QFile::encodeName(hardLink).constData()),
             0);
    Loop loop(image);
    if (loop.node().isEmpty())
        QSKIP("no loop device available");

    LinuxEraseSystem system;
    // The same file under another name is the same file; a copy is not.
    QVERIFY(system.backsLoopDevice(image));
    QVERIFY(system.backsLoopDevice(hardLink));
    QVERIFY(!system.backsLoopDevice(copy));

    // Built without a platform or system, unlike the fake-backed erases in other tests.
    ZelErase disk;
    disk.setDevice(hardLink, Block);
    disk.setPasses(passesOf({0}), 0);
    QCOMPARE(runToEnd(disk), int(ZelErase::OpenFailed));
    ZelErase files;
    // Files mode: the item is refused with StatusOpenFailed and the image stays untouched.
    files.setItems(itemsOf({image}), 0);
    files.setPasses(passesOf({0}), 0);
    QCOMPARE(runToEnd(files), int(ZelErase::OpenFailed));
    QCOMPARE(files.items().at(0).status, int(ZelErase::StatusOpenFailed));
    QCOMPARE(readFile(image), QByteArray(Block, '\x11'));
}

// Each row sets the file system, whether formatting succeeds, and the result.
void TestZelErase::reformatsPartition_data() {
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<bool>("formatSucceeds");
    QTest::addColumn<int>("result");
    QTest::newRow("formatted") << "EXT4" << true << 0;
    QTest::newRow("format fails") << "EXT4" << false << int(ZelErase::FormatFailed);
    // An empty file system skips formatting, and the result is still success.
    QTest::newRow("no file system: left unformatted") << "" << false << 0;
}

void TestZelErase::reformatsPartition() {
    QFETCH(QString, fileSystem);
    QFETCH(bool, formatSucceeds);
    QFETCH(int, result);

    const QString image = m_dir.filePath(QStringLiteral("partition.img"));
    QVERIFY(writeFile(image, QByteArray(Block, '\x11')));
    RecordingPlatform platform;
    FakeEraseSystem system;
    system.formatSucceeds = formatSucceeds;
    ZelErase erase(nullptr, platform, system);
    erase.setDevice(image, Block, QStringLiteral("DATA"), fileSystem);
    // A label and a file system turn a device into a partition to be formatted after erasing.
    QCOMPARE(erase.mode(), ZelErase::PartitionMode);
    erase.setPasses(passesOf({0}), 0);
    QCOMPARE(runToEnd(erase), result);
    // The zero pass lands in every row, including the one where formatting then fails.
    QCOMPARE(readFile(image), QByteArray(Block, 0));
    // The fake records the device path, the label and the file system of each format it runs.
    const QStringList formatted =
        fileSystem.isEmpty() ? QStringList() : QStringList{image, "DATA", fileSystem};
    QCOMPARE(system.formatted, formatted);
}

// Each row gives the expected mkfs arguments. An empty list means the label or file system is
// refused.
void TestZelErase::buildsMkfsCommand_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QStringList>("command");

    QTest::newRow("ntfs") << "Data"
                          << "NTFS" << QStringList{"mkfs.ntfs", "-Q", "-F", "-L", "Data", "/dev/x"};
    QTest::newRow("fat32") << "DATA"
                           << "FAT32"
                           << QStringList{"mkfs.vfat", "-F", "32", "-n", "DATA", "/dev/x"};
    QTest::newRow("fat") << "DATA"
                         << "FAT" << QStringList{"mkfs.vfat", "-n", "DATA", "/dev/x"};
    QTest::newRow("exfat") << "Data"
                           << "exFAT" << QStringList{"mkfs.exfat", "-L", "Data", "/dev/x"};
    QTest::newRow("ext4, no label") << ""
                                    << "EXT4" << QStringList{"mkfs.ext4", "-F", "-q", "/dev/x"};
    // The label is passed as one list element, so its ';' is never read by a shell.
    QTest::newRow("label with shell text stays one argument")
        << "a;rm x"
        << "EXT4" << QStringList{"mkfs.ext4", "-F", "-q", "-L", "a;rm x", "/dev/x"};
    QTest::newRow("fat label too long") << "TWELVECHARSX"
                                        << "FAT32" << QStringList{};
    // A label starting with '-' would be read as an option, so it is refused.
    QTest::newRow("label like an option") << "-F"
                                          << "EXT4" << QStringList{};
    QTest::newRow("control character") << "a\nb"
                                       << "NTFS" << QStringList{};
    QTest::newRow("unknown file system") << "DATA"
                                         << "HFS" << QStringList{};
}

// A command is built exactly when no problem is reported, so the two functions agree on every row.
void TestZelErase::buildsMkfsCommand() {
    QFETCH(QString, label);
    QFETCH(QString, fileSystem);
    QFETCH(QStringList, command);
    QCOMPARE(mkfsCommand(QStringLiteral("/dev/x"), label, fileSystem), command);
    QCOMPARE(mkfsProblem(label, fileSystem).isEmpty(), !command.isEmpty());
}

// Erases a folder tree given as a mix of folders and files, with verified random-then-zero passes.
void TestZelErase::erasesFilesAndFolders() {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/inner")));
    const QString big = root + QStringLiteral("/big.bin");
    const QString empty = root + QStringLiteral("/empty.txt");
    const QString small = root + QStringLiteral("/inner/small.txt");
    // The big file is two blocks plus 100 bytes. The empty file has no bytes to overwrite.
    QVERIFY(writeFile(big, QByteArray(2 * Block + 100, 'b')));
    QVERIFY(writeFile(empty, QByteArray()));
    QVERIFY(writeFile(small, QByteArray("small")));

    ZelErase erase;
    // Giving items instead of a device selects FilesMode.
    erase.setItems(itemsOf({root, root + "/inner", big, empty, small}), 0);
    QCOMPARE(erase.mode(), ZelErase::FilesMode);
    erase.setPasses(passesOf({1, 0}, true), 0);
    QSignalSpy itemSpy(&erase, &ZelErase::itemStarted);
    QCOMPARE(runToEnd(erase), 0);

    // The chosen folder itself is gone after the run.
    QVERIFY(!QFileInfo::exists(root));
    // One itemStarted signal for each of the five items.
    QCOMPARE(itemSpy.size(), 5);
    QCOMPARE(erase.progress(), 1.0f);
    for (const EraseItem &item : erase.items()) {
        QCOMPARE(item.status, int(ZelErase::StatusErased));
        // Every item, folders and the empty file included, is marked as overwritten.
        QVERIFY(item.overwritten);
    }
    // After the run the item index points one past the last item, and the pass and block offset
    // are reset to 0.
    QCOMPARE(erase.currentItem(), 5);
    QCOMPARE(erase.currentPass(), quint8(0));
    QCOMPARE(erase.blockOffset(), quint64(0));
}

// Each row sets how the first item is damaged, the item status expected, and the overall result.
void TestZelErase::reportsFileStatus_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("result");

    QTest::newRow("missing") << "missing" << int(ZelErase::StatusMissing)
                             << int(ZelErase::FileMissing);
    // A read-only file is still erased, and the run succeeds.
    QTest::newRow("read-only is made writable") << "readonly" << int(ZelErase::StatusErased) << 0;
    QTest::newRow("held by another program")
        << "held" << int(ZelErase::StatusOpenFailed) << int(ZelErase::OpenFailed);
}

void TestZelErase::reportsFileStatus() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(int, result);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.txt"));
    const QString good = dir.filePath(QStringLiteral("good.txt"));
    QVERIFY(writeFile(good, "good"));
    if (kind != QLatin1String("missing"))
        QVERIFY(writeFile(path, "content"));
    if (kind == QLatin1String("readonly"))
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    // The test's own descriptor holds an exclusive flock on the file, so the erase cannot take
    // one.
    QFile holder(path);
    if (kind == QLatin1String("held")) {
        QVERIFY(holder.open(QIODevice::ReadOnly));
        QCOMPARE(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);
    }

    ZelErase erase;
    // The failing item comes first: the result is the worst of all, not the last.
    erase.setItems(itemsOf({path, good}), 0);
    erase.setPasses(passesOf({0}), 0);
    QCOMPARE(runToEnd(erase), result);
    QCOMPARE(erase.items().at(0).status, status);
    // An item counts as overwritten only when the run succeeded.
    QCOMPARE(erase.items().at(0).overwritten, result == 0);
    // The good item after the failing one is still erased and removed.
    QCOMPARE(erase.items().at(1).status, int(ZelErase::StatusErased));
    QVERIFY(!QFileInfo::exists(good));
}

// Each row sets whether the file system overwrites in place, and the status expected.
void TestZelErase::reportsCopyOnWrite_data() {
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("status");
    QTest::newRow("overwrites in place") << true << int(ZelErase::StatusErased);
    QTest::newRow("copies on write") << false << int(ZelErase::StatusErasedCopyOnWrite);
}

void TestZelErase::reportsCopyOnWrite() {
    QFETCH(bool, inPlace);
    QFETCH(int, status);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.txt"));
    QVERIFY(writeFile(path, "content"));
    FakeEraseSystem system;
    // The fake system decides whether writes land in place. When they do not, the file is still
    // removed, with its own status.
    system.inPlace = inPlace;
    ZelErase erase(nullptr, systemDevicePlatform(), system);
    erase.setItems(itemsOf({path}), 0);
    erase.setPasses(passesOf({0}), 0);
    QCOMPARE(runToEnd(erase), 0);
    QCOMPARE(erase.items().at(0).status, status);
    QVERIFY(!QFileInfo::exists(path));
}

// Symbolic links inside the chosen folder lead to a folder outside it. Erasing must not touch
// anything the links point to.
void TestZelErase::neverFollowsLinksOutOfChosenFolder() {
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QString root = dir.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QDir().mkpath(root));
    const QString secret = outside + QStringLiteral("/secret.txt");
    QVERIFY(writeFile(secret, "keep me"));
    const QString fileLink = root + QStringLiteral("/link.txt");
    const QString folderLink = root + QStringLiteral("/away");
    QVERIFY(QFile::link(secret, fileLink));
    QVERIFY(QFile::link(outside, folderLink));

    ZelErase erase;
    // The items are the folder, a file link, a file reached through the folder link, and the
    // folder link itself.
    erase.setItems(itemsOf({root, fileLink, folderLink + "/secret.txt", folderLink}), 0);
    erase.setPasses(passesOf({0}), 0);
    // The file reached through the folder link is refused, and that refusal makes the overall
    // result OpenFailed.
    QCOMPARE(runToEnd(erase), int(ZelErase::OpenFailed));

    QCOMPARE(readFile(secret), QByteArray("keep me"));
    // The file link is handled as an item of its own. Only the link is removed, and the secret it
    // pointed to keeps its content.
    QCOMPARE(erase.items().at(1).status, int(ZelErase::StatusErased));
    QVERIFY(!QFileInfo(fileLink).isSymLink());
    QCOMPARE(erase.items().at(2).status, int(ZelErase::StatusOpenFailed));
    // The folder outside survives although a link to it was an item.
    QVERIFY(QFileInfo::exists(outside));

    // A chosen folder that is itself a link: only the link goes.
    const QString chosenLink = dir.filePath(QStringLiteral("chosen-link"));
    QVERIFY(QFile::link(outside, chosenLink));
    // The chosen item is itself a link to the outside folder. The file under it is refused, and
    // only the link is removed.
    ZelErase linked;
    linked.setItems(itemsOf({chosenLink + "/secret.txt", chosenLink}), 0);
    linked.setPasses(passesOf({0}), 0);
    QCOMPARE(runToEnd(linked), int(ZelErase::OpenFailed));
    QCOMPARE(readFile(secret), QByteArray("keep me"));
    QVERIFY(!QFileInfo(chosenLink).isSymLink());
}

// A real loop device is erased twice: first with verified 0xAA/0x55 passes, then with a zero pass
// followed by a FAT32 format.
void TestZelErase::erasesLoopDeviceAndFormats() {
    if (geteuid() != 0)
        QSKIP("needs root for loop devices");
    const QString image = m_dir.filePath(QStringLiteral("loop.img"));
    // 8 MiB + 512 is a whole number of sectors, so every byte is written.
    const qint64 size = 8 * MiB + 512;
    QVERIFY(writeFile(image, QByteArray(size, '\x11')));
    Loop loop(image);
    if (loop.node().isEmpty())
        QSKIP("no loop device available");

    {
        ZelErase erase;
        erase.setDevice(loop.node(), quint64(size));
        erase.setPasses(passesOf({2, 3}, true), 0);
        QCOMPARE(runToEnd(erase), 0);
        QFile device(loop.node());
        QVERIFY(device.open(QIODevice::ReadOnly));
        const QByteArray content = device.read(size);
        // The last pass was type 3, so all size bytes read back as 0x55.
        QCOMPARE(content.count('\x55'), size);
    }
    {
        ZelErase erase;
        erase.setDevice(loop.node(), quint64(size), QStringLiteral("ERASED"),
                        QStringLiteral("FAT32"));
        erase.setPasses(passesOf({0}), 0);
        QCOMPARE(runToEnd(erase), 0);
        QByteArray output;
        // blkid -p probes the device itself, so the file system type and label come from the new
        // format.
        QVERIFY(run(QStringLiteral("blkid"), {"-p", "-o", "export", loop.node()}, &output));
        QVERIFY2(output.contains("TYPE=vfat") && output.contains("LABEL=ERASED"),
                 output.constData());
    }
}

// Finds the root file system's block device by its device number and checks that it counts as a
// system device.
void TestZelErase::findsSystemDevices() {
    struct stat root {};
    QCOMPARE(::stat("/", &root), 0);
    // major and minor of st_dev name the device that holds "/", reached through its /dev/block
    // entry.
    const QString node =
        QStringLiteral("/dev/block/%1:%2").arg(major(root.st_dev)).arg(minor(root.st_dev));
    LinuxEraseSystem system;
    // A plain folder path is not a system device.
    QVERIFY(!system.holdsSystem(m_dir.path()));
    if (!QFileInfo(node).exists())
        QSKIP("\"/\" is not on a block device here");
    QVERIFY(system.holdsSystem(node));

    // The loop-device check runs only as root. Otherwise the test ends here without it.
    if (geteuid() != 0)
        return;
    const QString image = m_dir.filePath(QStringLiteral("other.img"));
    QVERIFY(writeFile(image, QByteArray(MiB, '\0')));
    Loop loop(image);
    // A loop device backed by a fresh image holds no system, so it must not be reported as one.
    if (!loop.node().isEmpty())
        QVERIFY(!system.holdsSystem(loop.node()));
}

// Writes a marked file on a mounted ext4 image, erases it, and searches the raw image for the
// marker.
void TestZelErase::leavesNoTraceOfErasedFile() {
    if (geteuid() != 0)
        QSKIP("needs root to mount a loop device");
    const QString image = m_dir.filePath(QStringLiteral("files.img"));
    QVERIFY(writeFile(image, QByteArray(16 * MiB, '\0')));
    QVERIFY(run(QStringLiteral("mkfs.ext4"), {"-F", "-q", image}));
    Loop loop(image);
    if (loop.node().isEmpty())
        QSKIP("no loop device available");
    QTemporaryDir mountPoint;
    if (!run(QStringLiteral("mount"), {loop.node(), mountPoint.path()}))
        QSKIP("mounting is not allowed here");
    // The marker includes the process id, so an earlier run's data cannot match it.
    const QByteArray marker = "zel-erase-marker-" + QByteArray::number(qint64(getpid())) + "-q7";
    const QString file = mountPoint.filePath(QStringLiteral("marked.txt"));
    QByteArray content;
    // 3000 copies of the marker cover many file system blocks.
    for (int i = 0; i < 3000; ++i)
        content += marker;
    // The following sync puts the content into the image before the erase starts.
    QVERIFY(writeFile(file, content));
    ::sync();

    ZelErase erase;
    erase.setItems(itemsOf({file}), 0);
    erase.setPasses(passesOf({0}), 0);
    // The result is checked only after unmounting, so a failed check does not leave the image
    // mounted.
    const int result = runToEnd(erase);
    ::sync();
    // Unmounting flushes any cached data to the image before its raw bytes are read.
    run(QStringLiteral("umount"), {mountPoint.path()});
    QCOMPARE(result, 0);
    // No copy of the marker may remain anywhere in the image, including areas outside the file.
    QVERIFY(!readFile(image).contains(marker));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestZelErase)
#include "tst_zelerase.moc"
