// The S.M.A.R.T. of NVMe disks: the controller's identify data, the SMART /
// Health Information log shown as attribute lines, and the device self-test
// with its log read in the form of the ATA self-test status byte.
#include "smart.h"

#include "logger.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

// NVMe admin commands and the data they return (NVM Express base standard).
constexpr std::uint8_t NvmeGetLogPage = 0x02;
constexpr std::uint8_t NvmeIdentify = 0x06;
constexpr std::uint8_t NvmeDeviceSelfTest = 0x14;
constexpr quint32 NvmeAllNamespaces = 0xFFFFFFFF;
constexpr int NvmeHealthLog = 0x02;
constexpr int NvmeSelfTestLog = 0x06;
// Identify Controller: the serial number (20 ASCII bytes at 4), the optional
// admin commands (bit 4: device self-test) and the extended self-test time
// in minutes.
constexpr int NvmeIdentifySize = 4096;
constexpr int NvmeSerialOffset = 4;
constexpr int NvmeSerialLength = 20;
constexpr int NvmeOacsOffset = 256;
constexpr int NvmeOacsSelfTest = 0x10;
constexpr int NvmeExtendedMinutesOffset = 316;
// A short device self-test ends within two minutes.
constexpr int NvmeShortTestMinutes = 2;
// The self-test log: the current operation (byte 0, bits 3:0) and its
// completion in percent (byte 1, bits 6:0), then 20 results of 28 bytes,
// newest first, each with its result in bits 3:0 of its first byte.
constexpr int NvmeSelfTestLogSize = 564;
constexpr int NvmeNewestResult = 4;
// Self-test codes of the command and of the log's current operation.
constexpr int NvmeShortTest = 0x1;
constexpr int NvmeExtendedTest = 0x2;
constexpr int NvmeVendorTest = 0xE;
constexpr int NvmeAbortTest = 0xF;
// The ATA self-test status code for each NVMe result: completed (0); aborted
// by a self-test command (1, the host); aborted by a reset, a namespace
// removal, a format, a sanitize or for no known reason (2, interrupted); a
// fatal error (3); a failed segment, known or not (4: a test element failed
// that has no ATA name); reserved results (9, unknown); -1 for an unused
// entry.
constexpr int NvmeResultToAta[16] = {0, 1, 2, 2, 2, 3, 4, 4, 2, 2, 9, 9, 9, 9, 9, -1};

using NvmeIdentifyData = std::array<unsigned char, NvmeIdentifySize>;
using NvmeSelfTestLogData = std::array<unsigned char, NvmeSelfTestLogSize>;

bool readNvmeIdentify(NvmeDevice &device, NvmeIdentifyData &data) {
    NvmeCmdIn in;
    in.opcode = NvmeIdentify;
    in.cdw10to15[0] = 1; // CNS 1: the controller
    in.data = data.data();
    in.dataLength = NvmeIdentifySize;
    return device.adminCommand(in);
}

// Opens an NVMe disk and reads its controller's identify data; null, with a
// log line, when either fails.
std::unique_ptr<NvmeDevice> openIdentified(SmartPlatform &platform, const QString &path,
                                           NvmeIdentifyData &identify) {
    std::unique_ptr<NvmeDevice> device = platform.openNvme(path);
    if (!device) {
        ZEL_LOG_DEBUG(QStringLiteral("nvme -> failed to open device"));
        return nullptr;
    }
    if (!readNvmeIdentify(*device, identify)) {
        ZEL_LOG_DEBUG(QStringLiteral("nvme -> device information failed"));
        return nullptr;
    }
    return device;
}

// Get Log Page for all namespaces; command dword 10 holds the dword count
// less one in its upper half.
bool readNvmeLog(NvmeDevice &device, int logId, unsigned char *data, int length) {
    NvmeCmdIn in;
    in.opcode = NvmeGetLogPage;
    in.nsid = NvmeAllNamespaces;
    in.cdw10to15[0] = (quint32(length / 4 - 1) << 16) | quint32(logId);
    in.data = data;
    in.dataLength = quint32(length);
    return device.adminCommand(in);
}

bool readNvmeHealthLog(SmartPlatform &platform, const QString &path, Smart::Sector &log) {
    const std::unique_ptr<NvmeDevice> device = platform.openNvme(path);
    return device && readNvmeLog(*device, NvmeHealthLog, log.data(), int(log.size()));
}

bool sendNvmeSelfTestCode(NvmeDevice &device, int code) {
    NvmeCmdIn in;
    in.opcode = NvmeDeviceSelfTest;
    in.nsid = NvmeAllNamespaces;
    in.cdw10to15[0] = quint32(code);
    return device.adminCommand(in);
}

bool nvmeSelfTestSupported(const NvmeIdentifyData &identify) {
    return identify[NvmeOacsOffset] & NvmeOacsSelfTest;
}

// The self-test log in the form of the ATA self-test execution status byte.
int nvmeStatusByte(const NvmeSelfTestLogData &log) {
    const int operation = log[0] & 0x0F;
    if (operation == NvmeShortTest || operation == NvmeExtendedTest ||
        operation == NvmeVendorTest) {
        const int percentDone = std::min(log[1] & 0x7F, 100);
        return 0xF0 | std::min((100 - percentDone) / 10, 9);
    }
    // Reserved operations are what a log never written looks like (it is
    // read over 0xFF bytes).
    if (operation != 0)
        return Smart::StatusCannotRead;
    const int code = NvmeResultToAta[log[NvmeNewestResult] & 0x0F];
    return code < 0 ? Smart::StatusCannotRead : code << 4;
}

} // namespace

bool Smart::readNvme(DiskRecord &disk) {
    NvmeIdentifyData identify{};
    const std::unique_ptr<NvmeDevice> device = openIdentified(m_platform, disk.deviceID, identify);
    if (!device)
        return false;
    Sector log{};
    if (!readNvmeLog(*device, NvmeHealthLog, log.data(), int(log.size()))) {
        ZEL_LOG_DEBUG(QStringLiteral("nvme -> health log failed"));
        return false;
    }
    static const QRegularExpression zeros(QStringLiteral("^[0]+$"));
    if (disk.serial.isEmpty() || zeros.match(disk.serial).hasMatch())
        disk.serial =
            QString::fromLatin1(reinterpret_cast<const char *>(identify.data()) + NvmeSerialOffset,
                                NvmeSerialLength)
                .trimmed();

    SmartInfo &info = disk.smartInfo;
    info.transport = SmartTransportNvme;
    info.devicePath = disk.deviceID;
    // No switch turns the health log off: supported and enabled both say
    // whether the controller runs self-tests, as they do for an ATA drive.
    info.smartSupported = nvmeSelfTestSupported(identify);
    info.smartEnabled = info.smartSupported;
    info.shortTestMinutes = info.smartSupported ? NvmeShortTestMinutes : 0;
    info.extendedTestMinutes =
        info.smartSupported
            ? identify[NvmeExtendedMinutesOffset] | (identify[NvmeExtendedMinutesOffset + 1] << 8)
            : 0;
    ZEL_LOG_DEBUG(
        QStringLiteral("nvme -> smart available: 1 | self-test: %1").arg(info.smartSupported));
    return true;
}

bool Smart::startNvmeSelfTest(const SmartInfo &info, int subcommand) {
    NvmeIdentifyData identify{};
    const std::unique_ptr<NvmeDevice> device =
        openIdentified(m_platform, info.devicePath, identify);
    if (!device)
        return false;
    if (!nvmeSelfTestSupported(identify)) {
        ZEL_LOG_DEBUG(QStringLiteral("nvme -> device does not support self-test"));
        return false;
    }
    if (!sendNvmeSelfTestCode(*device,
                              subcommand == ExtendedSelfTest ? NvmeExtendedTest : NvmeShortTest)) {
        ZEL_LOG_DEBUG(QStringLiteral("nvme -> test could not be started"));
        return false;
    }
    return true;
}

int Smart::nvmeTestStatus(const SmartInfo &info) {
    const std::unique_ptr<NvmeDevice> device = m_platform.openNvme(info.devicePath);
    if (!device)
        return StatusCannotOpen;
    // Bytes the controller leaves unwritten read as a reserved operation.
    NvmeSelfTestLogData log;
    log.fill(0xFF);
    if (!readNvmeLog(*device, NvmeSelfTestLog, log.data(), NvmeSelfTestLogSize))
        return StatusCannotRead;
    return nvmeStatusByte(log);
}

int Smart::nvmeSelfAssessment(const SmartInfo &info) {
    Sector log{};
    if (!readNvmeHealthLog(m_platform, info.devicePath, log))
        return AssessmentUnreadable;
    return log[0] == 0 ? AssessmentGood : AssessmentFailing;
}

bool Smart::abortNvmeSelfTest(const SmartInfo &info) {
    const std::unique_ptr<NvmeDevice> device = m_platform.openNvme(info.devicePath);
    return device && sendNvmeSelfTestCode(*device, NvmeAbortTest);
}

QList<SmartAttribute> Smart::nvmeAttributes(const Sector &log) {
    const auto number = [&log](int offset, int length) {
        quint64 value = 0;
        for (int i = length - 1; i >= 0; --i)
            value = (value << 8) | log[offset + i];
        return value;
    };
    const auto line = [](int id, const char *name, qint64 raw) {
        SmartAttribute attribute;
        attribute.id = id;
        attribute.name = QString::fromLatin1(name);
        attribute.rawValue = QString::number(raw);
        attribute.updated = 1;
        attribute.state = NoThreshold;
        return attribute;
    };
    // 128-bit counters: the low 56 bits are plenty.
    QList<SmartAttribute> table{
        line(1, "Critical Warning", log[0]),
        line(2, "Temperature Celsius", qint64(number(1, 2)) - 273),
        line(3, "Available Spare", log[3]),
        line(4, "Percentage Used", log[5]),
        line(5, "Media and Data Integrity Errors", qint64(number(160, 7))),
        line(6, "Power-On Hours Count", qint64(number(128, 7))),
        line(7, "Unsafe Shutdowns", qint64(number(144, 7))),
    };
    table[0].type = 0;
    table[0].state = log[0] == 0 ? Ok : FailedNow;
    table[2].type = 0;
    table[2].value = log[3];
    table[2].worst = log[3];
    table[2].threshold = log[4];
    table[2].state = log[4] != 0 && log[3] <= log[4] ? FailedNow : Ok;
    return table;
}

bool Smart::readNvmeAttributes(SmartInfo &info) {
    Sector log{};
    if (!readNvmeHealthLog(m_platform, info.devicePath, log)) {
        ZEL_LOG_DEBUG(QStringLiteral("nvme_attributes: cannot read the health log"));
        return false;
    }
    info.attributes = nvmeAttributes(log);
    return true;
}
