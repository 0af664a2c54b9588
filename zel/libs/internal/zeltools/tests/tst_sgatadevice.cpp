// ATA commands in SCSI ATA PASS-THROUGH blocks: the command blocks sent, the
// answers judged and the output registers read from either sense format; NVMe
// admin commands passed on and judged by their completion status.
#include "fakes/fakedevices.h"
#include "test/linux/sgatadevice.h"
#include "test/smart.h"

#include <QTest>

#include <cstring>

namespace {

// One device, "/fake/sg", answering every command with the scripted reply.
class ScriptedScsiPlatform : public DevicePlatform {
public:
    // The only path open() accepts; any other path fails as a missing device.
    static inline const QString Path = QStringLiteral("/fake/sg");

    // When not DeviceOk, SCSI commands return this code at once without touching the reply or the
    // buffer, while NVMe commands still copy nvmeReply before returning it.
    int result = DeviceOk;
    // Copied whole into every successful SCSI answer: status, sense, sense length and transferred
    // count.
    ScsiCmdOut reply;
    // Copied into the data buffer, at most as many bytes as asked for.
    QByteArray data;
    // Every SCSI command asked for, in order, failing ones included, so tests can inspect what was
    // sent.
    QList<ScsiCmdIn> commands;
    NvmeCmdOut nvmeReply;
    // Every NVMe admin command asked for, in order, whatever the scripted result.
    QList<NvmeCmdIn> nvmeCommands;

    // Each open makes a new handle holding a reference to this platform, so the platform must
    // outlive every handle; the open mode is ignored.
    std::unique_ptr<DeviceHandle> open(const QString &path, OpenMode, DeviceError &error) override {
        if (path != Path) {
            error = {DeviceErrNoDevice, 2, QStringLiteral("no such device")};
            return nullptr;
        }
        return std::make_unique<Handle>(*this);
    }
    // Always reports unsupported, and the returned code equals error.code.
    int freeSpace(const QString &, quint64 &, DeviceError &error) override {
        error = {DeviceErrUnsupported, 0, QString()};
        return error.code;
    }

private:
    class Handle : public PassThroughOnlyHandle {
    public:
        explicit Handle(ScriptedScsiPlatform &platform)
            : m_platform(platform) {}
        // The transferred count comes from reply and is independent of how many bytes are really
        // copied, which lets a test claim a transfer that never filled the buffer.
        int scsiPassThrough(const ScsiCmdIn &in, ScsiCmdOut &out) override {
            m_platform.commands.append(in);
            if (m_platform.result != DeviceOk)
                return m_platform.result;
            out = m_platform.reply;
            // Copies min(requested, scripted) bytes: a 512-byte request with empty data copies
            // nothing.
            const qsizetype length = std::min<qsizetype>(in.dataLength, m_platform.data.size());
            if (in.data && length > 0)
                std::memcpy(in.data, m_platform.data.constData(), size_t(length));
            return DeviceOk;
        }
        int nvmeAdminCommand(const NvmeCmdIn &in, NvmeCmdOut &out) override {
            m_platform.nvmeCommands.append(in);
            out = m_platform.nvmeReply;
            return m_platform.result;
        }
        // Always the same I/O error, whatever result was scripted.
        DeviceError lastError() const override {
            return {DeviceErrIo, 5, QStringLiteral("I/O error")};
        }

    private:
        ScriptedScsiPlatform &m_platform;
    };
};

// Only the first cdbLength bytes are taken, so comparing against an expected block also checks its
// length: 12 bytes in the IDE rows, 16 in the SAT rows.
QByteArray cdbOf(const ScsiCmdIn &in) {
    return QByteArray(reinterpret_cast<const char *>(in.cdb.data()), in.cdbLength);
}

// Status 0x02 is CHECK CONDITION. At most 64 bytes are copied, but senseLength is set as given, so
// a test can claim a length shorter than the bytes, longer than them, or negative.
ScsiCmdOut senseReply(const QByteArray &sense, int senseLength) {
    ScsiCmdOut out;
    out.status = 0x02;
    std::memcpy(out.sense.data(), sense.constData(), size_t(std::min<qsizetype>(sense.size(), 64)));
    out.senseLength = senseLength;
    return out;
}

// Descriptor sense with an ATA status return descriptor: LBA mid 0x4F and
// LBA high 0xC2 at its bytes 9 and 11, status 0x50.
const QByteArray DescriptorSense =
    QByteArray::fromHex("720100000000000e") + QByteArray::fromHex("090c000000000000004f00c20050");
// Fixed sense: LBA mid/high in bytes 10 and 11 (0xF4/0x2C: threshold exceeded).
const QByteArray FixedSense = QByteArray::fromHex("700001005000000a0000f42c001d");

} // namespace

class tst_SgAtaDevice : public QObject {
    Q_OBJECT
private slots:
    void init();
    void commandBlocks_data();
    void commandBlocks();
    void readSectorJudgesTheAnswer_data();
    void readSectorJudgesTheAnswer();
    void registersFromSense_data();
    void registersFromSense();
    void nonDataNeedsGoodStatus();
    void openRefusesMissingDeviceAndCsmi();
    void nvmeAdminCommandNeedsSuccess();

private:
    std::unique_ptr<AtaDevice> open(SmartTransport transport);
    ScriptedScsiPlatform m_scsi;
};

// Assigning a fresh platform clears the reply, data and both command logs before each test, while
// m_scsi stays the same object that handles refer to.
void tst_SgAtaDevice::init() {
    m_scsi = ScriptedScsiPlatform();
}

// Opens through a short-lived SgSmartPlatform layered over m_scsi; the transport decides how ATA
// commands are packed into SCSI blocks.
std::unique_ptr<AtaDevice> tst_SgAtaDevice::open(SmartTransport transport) {
    SgSmartPlatform platform(m_scsi);
    return platform.open(ScriptedScsiPlatform::Path, transport);
}

// Each row runs one Smart operation and checks one of the blocks it sent: the IDE transport sends
// 12-byte blocks with a 10-second timeout, the SAT transport 16-byte blocks with 20 seconds.
void tst_SgAtaDevice::commandBlocks_data() {
    QTest::addColumn<int>("transport");
    QTest::addColumn<QString>("operation");
    // Which of the operation's commands is looked at.
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("cdb");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("timeout");
    QTest::newRow("ide read values")
        << int(SmartTransportIde) << "testStatus" << 0
        << QByteArray::fromHex("a1080ed001004fc200b00000") << int(ScsiCmdIn::DataIn) << 10;
    QTest::newRow("ide return status")
        << int(SmartTransportIde) << "selfAssessment" << 0
        << QByteArray::fromHex("a1062cda00004fc200b00000") << int(ScsiCmdIn::NoData) << 10;
    // Index 2 is the third block of the SAT self-assessment, the threshold read, reached only
    // because return status gave no verdict.
    QTest::newRow("sat read thresholds")
        << int(SmartTransportSat) << "selfAssessment" << 2
        << QByteArray::fromHex("85080e00d100010001004f00c200b000") << int(ScsiCmdIn::DataIn) << 20;
    QTest::newRow("sat abort self-test")
        << int(SmartTransportSat) << "abortSelfTest" << 0
        << QByteArray::fromHex("85060c00d40000007f004f00c2a0b000") << int(ScsiCmdIn::NoData) << 20;
    QTest::newRow("sat return status")
        << int(SmartTransportSat) << "selfAssessment" << 0
        << QByteArray::fromHex("85062c00da00000000004f00c200b000") << int(ScsiCmdIn::NoData) << 20;
}

void tst_SgAtaDevice::commandBlocks() {
    QFETCH(int, transport);
    QFETCH(QString, operation);
    QFETCH(int, index);
    QFETCH(QByteArray, cdb);
    QFETCH(int, direction);
    QFETCH(int, timeout);
    // Every command succeeds without sense data, so return status gives no
    // registers and the self-assessment goes on to the attributes.
    m_scsi.reply.transferred = 512;
    m_scsi.data = QByteArray(512, '\x01');
    SmartInfo info;
    info.transport = SmartTransport(transport);
    info.devicePath = ScriptedScsiPlatform::Path;
    SgSmartPlatform platform(m_scsi);
    Smart smart(platform);
    if (operation == QLatin1String("testStatus"))
        smart.testStatus(info);
    else if (operation == QLatin1String("abortSelfTest"))
        smart.abortSelfTest(info);
    else
        smart.selfAssessment(info);
    // Checked first so that a shorter command list fails here instead of indexing past its end.
    QVERIFY(index < m_scsi.commands.size());
    const ScsiCmdIn &sent = m_scsi.commands[index];
    QCOMPARE(cdbOf(sent), cdb);
    QCOMPARE(int(sent.direction), direction);
    QCOMPARE(sent.timeoutSeconds, timeout);
    // Only data-in commands pass a 512-byte buffer; no-data commands pass none.
    QCOMPARE(sent.dataLength, direction == ScsiCmdIn::DataIn ? 512u : 0u);
}

// readSector succeeds only when the call returns DeviceOk, the status is good, all 512 bytes are
// reported and the buffer was really written; each failing row breaks one of these.
void tst_SgAtaDevice::readSectorJudgesTheAnswer_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("transferred");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("expected");
    // A first byte of 0x40 makes a real copy visible against the 0x55 fill below.
    const QByteArray sector = QByteArray(511, '\0').prepend('\x40');
    QTest::newRow("full sector") << int(DeviceOk) << 0 << 512 << sector << true;
    // 512 bytes are reported but nothing is copied, and this still fails, so the reported count
    // alone does not decide.
    QTest::newRow("buffer untouched") << int(DeviceOk) << 0 << 512 << QByteArray() << false;
    QTest::newRow("short transfer") << int(DeviceOk) << 0 << 256 << sector << false;
    QTest::newRow("check condition") << int(DeviceOk) << 2 << 512 << sector << false;
    QTest::newRow("device gone") << int(DeviceErrNoDevice) << 0 << 0 << QByteArray() << false;
}

void tst_SgAtaDevice::readSectorJudgesTheAnswer() {
    QFETCH(int, result);
    QFETCH(int, status);
    QFETCH(int, transferred);
    QFETCH(QByteArray, data);
    QFETCH(bool, expected);
    m_scsi.result = result;
    m_scsi.reply.status = uchar(status);
    m_scsi.reply.transferred = quint32(transferred);
    m_scsi.data = data;
    const std::unique_ptr<AtaDevice> device = open(SmartTransportIde);
    QVERIFY(device);
    AtaRegisters identify;
    identify.sectorCount = 1;
    identify.command = 0xEC;
    Smart::Sector buffer;
    buffer.fill(0x55);
    QCOMPARE(device->readSector(identify, buffer.data()), expected);
    if (expected)
        QCOMPARE(buffer[0], uchar(0x40));
}

// Registers come from descriptor sense, where the status return descriptor is found by stepping
// over other descriptors, or from fixed sense at bytes 10 and 11, and only within senseLength;
// anything truncated, unknown or out of range gives false.
void tst_SgAtaDevice::registersFromSense_data() {
    QTest::addColumn<QByteArray>("sense");
    QTest::addColumn<int>("senseLength");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("lbaMid");
    QTest::addColumn<int>("lbaHigh");
    QTest::newRow("descriptor") << DescriptorSense << int(DescriptorSense.size()) << true << 0x4F
                                << 0xC2;
    // A 4-byte descriptor of another type comes first and the additional length covers both, so
    // the parser must step over descriptors by their own length: 8 + 4 + 14 = 26 bytes.
    QTest::newRow("descriptor after another")
        << QByteArray::fromHex("72010000000000120002aabb") + DescriptorSense.mid(8) << 26 << true
        << 0x4F << 0xC2;
    QTest::newRow("fixed") << FixedSense << int(FixedSense.size()) << true << 0xF4 << 0x2C;
    // DescriptorSense is 22 bytes; a length of 16 ends inside the status descriptor, so parsing
    // fails even though the bytes are in the buffer.
    QTest::newRow("descriptor cut short") << DescriptorSense << 16 << false << 0 << 0;
    QTest::newRow("no status return descriptor") << QByteArray::fromHex("7205000000000004"
                                                                        "00020000")
                                                 << 12 << false << 0 << 0;
    QTest::newRow("descriptor too short") << QByteArray::fromHex("7201000000000004"
                                                                 "09020000")
                                          << 12 << false << 0 << 0;
    // The header claims more bytes than the 64 that exist, which must fail rather than read past
    // the array.
    QTest::newRow("additional length beyond the buffer") << QByteArray::fromHex("72010000000000ff"
                                                                                "00ff")
                                                         << 64 << false << 0 << 0;
    QTest::newRow("bad response code")
        << QByteArray::fromHex("0001000000000000000000000000") << 14 << false << 0 << 0;
    // Ten bytes stop before bytes 10 and 11, where fixed sense holds the registers.
    QTest::newRow("fixed cut short") << FixedSense << 10 << false << 0 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << false << 0 << 0;
    QTest::newRow("length out of range") << DescriptorSense << -5 << false << 0 << 0;
}

void tst_SgAtaDevice::registersFromSense() {
    QFETCH(QByteArray, sense);
    QFETCH(int, senseLength);
    QFETCH(bool, expected);
    QFETCH(int, lbaMid);
    QFETCH(int, lbaHigh);
    const ScsiCmdOut out = senseReply(sense, senseLength);
    AtaRegisters registers;
    QCOMPARE(SgAtaDevice::registersFromSense(out, registers), expected);
    if (expected) {
        QCOMPARE(int(registers.lbaMid), lbaMid);
        QCOMPARE(int(registers.lbaHigh), lbaHigh);
    }
}

// With the default good status nonData succeeds and nonDataWithRegisters fails; with CHECK
// CONDITION and sense the two verdicts swap, and a failed call fails both.
void tst_SgAtaDevice::nonDataNeedsGoodStatus() {
    const std::unique_ptr<AtaDevice> device = open(SmartTransportSat);
    AtaRegisters in;
    in.command = 0xB0;
    AtaRegisters out;
    // m_scsi still holds the default reply from init: status 0 and no sense.
    QVERIFY(device->nonData(in));
    // Registers only come with CHECK CONDITION.
    m_scsi.reply = ScsiCmdOut();
    QVERIFY(!device->nonDataWithRegisters(in, out));
    m_scsi.reply = senseReply(FixedSense, FixedSense.size());
    QVERIFY(!device->nonData(in));
    QVERIFY(device->nonDataWithRegisters(in, out));
    m_scsi.result = DeviceErrNoDevice;
    QVERIFY(!device->nonData(in));
    QVERIFY(!device->nonDataWithRegisters(in, out));
}

void tst_SgAtaDevice::openRefusesMissingDeviceAndCsmi() {
    SgSmartPlatform platform(m_scsi);
    QVERIFY(!platform.open(QStringLiteral("/fake/none"), SmartTransportIde));
    // The CSMI transport is refused even on a path that opens.
    QVERIFY(!platform.open(ScriptedScsiPlatform::Path, SmartTransportCsmi));
    QVERIFY(platform.open(ScriptedScsiPlatform::Path, SmartTransportSat));
}

// adminCommand must pass every field through unchanged, the buffer pointer included, and succeeds
// only when the call returns DeviceOk and the completion status is 0.
void tst_SgAtaDevice::nvmeAdminCommandNeedsSuccess() {
    SgSmartPlatform platform(m_scsi);
    QVERIFY(!platform.openNvme(QStringLiteral("/fake/none")));
    const std::unique_ptr<NvmeDevice> device = platform.openNvme(ScriptedScsiPlatform::Path);
    QVERIFY(device);
    unsigned char log[564];
    NvmeCmdIn in;
    in.opcode = 0x02;
    in.nsid = 0xFFFFFFFF;
    in.cdw10to15[0] = 0x008C0006;
    in.data = log;
    in.dataLength = sizeof log;
    QVERIFY(device->adminCommand(in));
    QCOMPARE(m_scsi.nvmeCommands.size(), 1);
    const NvmeCmdIn &sent = m_scsi.nvmeCommands.first();
    QCOMPARE(sent.opcode, in.opcode);
    QCOMPARE(sent.nsid, in.nsid);
    QCOMPARE(sent.cdw10to15, in.cdw10to15);
    QCOMPARE(sent.data, in.data);
    QCOMPARE(sent.dataLength, in.dataLength);
    // Invalid log page: delivered, but not a success.
    m_scsi.nvmeReply.status = 0x4109;
    QVERIFY(!device->adminCommand(in));
    // The status is reset so that only the transport error decides, since the handle copies
    // nvmeReply even when it fails.
    m_scsi.nvmeReply.status = 0;
    m_scsi.result = DeviceErrIo;
    QVERIFY(!device->adminCommand(in));
}

QTEST_GUILESS_MAIN(tst_SgAtaDevice)
#include "tst_sgatadevice.moc"
