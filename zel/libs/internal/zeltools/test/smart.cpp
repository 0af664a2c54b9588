/*
 * Reads S.M.A.R.T. data through a SmartPlatform and turns the raw sectors into records and tables.
 * autoDetect picks a path from the disk's interface type and lets readInfo fill the DiskRecord's
 * SmartInfo, or hands the disk to the NVMe code. The later calls (attributes, self-test start,
 * status, assessment and abort) use that SmartInfo's devicePath and transport. Apart from NVMe,
 * each of them opens the device afresh and closes it on return. The attribute helpers walk 12-byte
 * value and threshold entries, match thresholds by id, and format names and raw values per
 * attribute id.
 */
#include "smart.h"

#include "devices/deviceio.h"
#include "logger.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr std::uint8_t SmartCommand = 0xB0;
constexpr int ValuesOffset = 2;
constexpr int EntrySize = 12;
constexpr int SelfTestStatusByte = 363;
constexpr int CapabilityByte = 367;
constexpr int ShortMinutesByte = 372;
constexpr int ExtendedMinutesByte = 373;
constexpr int ExtendedMinutesWord = 375;

// Reads a little-endian 16-bit word: word 83 is byte 166 plus byte 167 shifted up by 8.
int word(const Smart::Sector &data, int index) {
    return data[2 * index] | (data[2 * index + 1] << 8);
}

// Entry 0 starts at byte 2 and entry 1 at byte 14. Byte 0 of each entry is the attribute id.
const unsigned char *entry(const Smart::Sector &sector, int index) {
    return sector.data() + ValuesOffset + index * EntrySize;
}

// The threshold entry of the attribute `id` of entry `index`: first at the
// same index, then among all entries; null when there is none.
const unsigned char *findThreshold(const Smart::Sector &thresholds, int index, int id) {
    // The same slot is tried first, so matching order costs one comparison; a full scan covers
    // sectors whose order differs.
    const unsigned char *same = entry(thresholds, index);
    if (same[0] == id)
        return same;
    for (int i = 0; i < Smart::AttributeEntries; ++i) {
        if (entry(thresholds, i)[0] == id)
            return entry(thresholds, i);
    }
    return nullptr;
}

// Every S.M.A.R.T. command carries the same LBA mid/high pair. An lbaMid of 0x4F is also what
// decodeAssessment reads back as good.
AtaRegisters smartRegisters(std::uint8_t features, std::uint8_t count, std::uint8_t lbaLow) {
    AtaRegisters in;
    in.features = features;
    in.sectorCount = count;
    in.lbaLow = lbaLow;
    in.lbaMid = 0x4F;
    in.lbaHigh = 0xC2;
    in.command = SmartCommand;
    return in;
}

bool readIdentify(AtaDevice &device, Smart::Sector &data) {
    AtaRegisters in;
    in.sectorCount = 1;
    in.command = 0xEC;
    return device.readSector(in, data.data());
}

bool readValues(AtaDevice &device, Smart::Sector &data) {
    return device.readSector(smartRegisters(0xD0, 1, 0), data.data());
}

bool readThresholds(AtaDevice &device, Smart::Sector &data) {
    return device.readSector(smartRegisters(0xD1, 1, 1), data.data());
}

bool executeOffline(AtaDevice &device, int subcommand) {
    AtaRegisters in = smartRegisters(0xD4, 0, std::uint8_t(subcommand));
    in.device = 0xA0;
    return device.nonData(in);
}

// Return status: the drive's own verdict in LBA mid/high; false when the
// registers did not come back.
bool returnStatus(AtaDevice &device, AtaRegisters &out) {
    return device.nonDataWithRegisters(smartRegisters(0xDA, 0, 0), out);
}

// The checks run in order. The full 0xF4/0x2C pair comes first; then an lbaMid of 0x4F is good
// whatever lbaHigh holds; then a lone 0xF4 is failing. Example: mid 0x00 gives AssessmentUnknown,
// which makes selfAssessment fall back to the thresholds.
int decodeAssessment(const AtaRegisters &out) {
    if (out.lbaMid == 0xF4 && out.lbaHigh == 0x2C)
        return Smart::AssessmentFailing;
    if (out.lbaMid == 0x4F)
        return Smart::AssessmentGood;
    if (out.lbaMid == 0xF4)
        return Smart::AssessmentFailing;
    return Smart::AssessmentUnknown;
}

// IDENTIFY's S.M.A.R.T. bits: a word pair that is not valid counts as false.
bool identifySupported(const Smart::Sector &identify) {
    // Word 83 must be at least 0x4000 for bit 0 of word 82 to count. With word 83 at 0 the result
    // is false, even when word 82 has bit 0 set.
    return word(identify, 83) >= 0x4000 && (word(identify, 82) & 1);
}

bool identifyEnabled(const Smart::Sector &identify) {
    return word(identify, 87) >= 0x4000 && (word(identify, 85) & 1);
}

// Whether IDENTIFY explicitly says S.M.A.R.T. is off (valid words, bit clear).
bool identifyRefuses(const Smart::Sector &identify) {
    // An invalid word pair does not refuse. A drive whose IDENTIFY says nothing therefore still
    // reaches the return-status check in startSelfTestOn.
    return (word(identify, 83) >= 0x4000 && !(word(identify, 82) & 1)) ||
           (word(identify, 87) >= 0x4000 && !(word(identify, 85) & 1));
}

bool selfTestSupported(const Smart::Sector &values) {
    // readInfo requires this bit for both smartSupported and smartEnabled.
    return values[CapabilityByte] & 0x10;
}

QString prefixOf(SmartTransport transport) {
    // Any transport other than Sat and Csmi, Ide and Nvme included, logs as ide.
    switch (transport) {
    case SmartTransportSat:
        return QStringLiteral("sat");
    case SmartTransportCsmi:
        return QStringLiteral("csmi");
    default:
        return QStringLiteral("ide");
    }
}

// Whether the 16-bit word can hold a temperature: 0x11 up to 0x7F, 0x01 up
// to 0xFF, 0x10 from 0xFF80 (a small negative number); 0 otherwise.
int temperatureClass(quint32 w) {
    // Example: 0x0028 gives 0x11, 0x00C8 gives 0x01, 0xFFF6 gives 0x10 and 0x0100 gives 0.
    // formatTemperature ANDs three results, so 0x11, 0x01 and 0x11 pass on bit 0, while 0x11, 0x10
    // and 0x01 share nothing.
    if (w <= 0x7F)
        return 0x11;
    if (w <= 0xFF)
        return 0x01;
    if (w >= 0xFF80)
        return 0x10;
    return 0;
}

struct Range {
    int lo = 0;
    int hi = 0;
};

// Whether the two bytes are a plausible minimum and maximum around t.
bool temperatureRange(unsigned char a, unsigned char b, int t, Range &range) {
    // Both bytes are signed, so 0xF6 is -10. The pair is accepted when -60 ≤ lo ≤ t ≤ hi ≤ 120,
    // except lo -1 with hi ≤ 0, as from bytes 0xFF and 0x00. Example: t 35 with bytes 20 and 45
    // gives 20..45 and true.
    const int sa = qint8(a);
    const int sb = qint8(b);
    range = {std::min(sa, sb), std::max(sa, sb)};
    return -60 <= range.lo && range.lo <= t && t <= range.hi && range.hi <= 120 &&
           !(range.lo == -1 && range.hi <= 0);
}

QString formatTemperature(const unsigned char *raw) {
    // The six raw bytes are also read as three little-endian words, and the branches below try the
    // layouts in order; the first plausible one wins.
    const int t = qint8(raw[0]);
    const quint32 w0 = raw[0] | (raw[1] << 8);
    const quint32 w1 = raw[2] | (raw[3] << 8);
    const quint32 w2 = raw[4] | (raw[5] << 8);
    const auto minMax = [t](const Range &r) {
        return QStringLiteral("%1 (Min/Max %2/%3)").arg(t).arg(r.lo).arg(r.hi);
    };
    Range range;
    // With w2 zero, the layouts tried are a bare temperature, then min/max in bytes 2–3, then
    // bytes 1–2 when byte 3 is 0. Example: raw 23 00 14 2D 00 00 gives "35 (Min/Max 20/45)".
    if (w2 == 0) {
        if (w1 == 0 && temperatureClass(w0))
            return QString::number(t);
        if (temperatureClass(w0) && temperatureRange(raw[2], raw[3], t, range))
            return minMax(range);
        if (raw[3] == 0 && temperatureRange(raw[1], raw[2], t, range))
            return minMax(range);
    } else if (temperatureClass(w0)) {
        // All three words must share a class bit before bytes 2 and 4 are taken as min/max.
        if ((temperatureClass(w0) & temperatureClass(w1) & temperatureClass(w2)) &&
            temperatureRange(raw[2], raw[4], t, range))
            return minMax(range);
        // Bytes 2 and 3 serve as min/max only when the max is at least 40 and w2 stays below
        // 0x7FFF. w2 is then appended after #.
        if (w2 < 0x7FFF && temperatureRange(raw[2], raw[3], t, range) && range.hi >= 40)
            return QStringLiteral("%1 (Min/Max %2/%3 #%4)")
                .arg(t)
                .arg(range.lo)
                .arg(range.hi)
                .arg(w2);
    }
    // No layout fits, so the output is the temperature followed by bytes 5 down to 1 in decimal.
    return QStringLiteral("%1 (%2 %3 %4 %5 %6)")
        .arg(t)
        .arg(raw[5])
        .arg(raw[4])
        .arg(raw[3])
        .arg(raw[2])
        .arg(raw[1]);
}

// attributeName replaces Hdd names on drives of kind 1, and Ssd names on kinds of 2 or more.
enum Shown { All, Hdd, Ssd };

struct AttributeNameEntry {
    int id;
    const char *name;
    Shown shown;
};

// attributeName searches this table by id; an id that is missing reads as Unknown Attribute.
constexpr AttributeNameEntry AttributeNames[] = {
    {1, "Raw Read Error Rate", All},
    {2, "Throughput Performance", All},
    {3, "Spin Up Time", All},
    {4, "Start/Stop Count", All},
    {5, "Reallocation Sector Count", All},
    {6, "Read Channel Margin", Hdd},
    {7, "Seek Error Rate", Hdd},
    {8, "Seek Time Performance", Hdd},
    {9, "Power-On Hours Count", All},
    {10, "Spin Retry Count", Hdd},
    {11, "Calibration Retry Count", Hdd},
    {12, "Device Power Cycle Count", All},
    {13, "Read Soft Error Rate", All},
    {175, "Program Fail Count Chip", Ssd},
    {176, "Erase Fail Count Chip", Ssd},
    {177, "Wear Leveling Count", Ssd},
    {178, "Used Rsvd Blk Cnt Chip", Ssd},
    {179, "Used Rsvd Blk Cnt Tot", Ssd},
    {180, "Unused Rsvd Blk Cnt Tot", Ssd},
    {181, "Program Fail Cnt Total", All},
    {182, "Erase Fail Count Total", Ssd},
    {183, "SATA Downshift Error Count", All},
    {184, "End-to-End Error Count", All},
    {187, "Reported Uncorrectable Error", All},
    {188, "Reported Command Timeouts", All},
    {189, "High Fly Writes", Hdd},
    {190, "Airflow Temperature", All},
    {191, "G-Sense Error Rate / Servo Tracking", Hdd},
    {192, "Emergency Retract Count", All},
    {193, "Load/Unload Cycle Count", Hdd},
    {194, "Temperature Celsius", All},
    {195, "Error Rate", All},
    {196, "Reallocation Event Count", All},
    {197, "Current Pending Errors Count", All},
    {198, "Uncorrectable Errors Count", All},
    {199, "UltraDMA CRC Errors", All},
    {200, "Write Error Rate", Hdd},
    {201, "Soft Read Error Rate", Hdd},
    {202, "SWAT Error", Hdd},
    {203, "Run_Out_Cancel", All},
    {204, "Soft ECC Correction", All},
    {205, "Thermal Asperity Rate", All},
    {206, "Flying Height", Hdd},
    {207, "Spin High Current", Hdd},
    {208, "Spin Buzz", Hdd},
    {209, "Offline Seek Performnce", Hdd},
    {220, "Disk Shift", Hdd},
    {221, "G-Sense Error Rate", Hdd},
    {222, "Loaded Hours", Hdd},
    {223, "Load Retry Count", Hdd},
    {224, "Load Friction", Hdd},
    {225, "Load Cycle Count", Hdd},
    {226, "Load-in Time", Hdd},
    {227, "Torq-amp Count", Hdd},
    {228, "Emergency Retract Count", All},
    {230, "Head Amplitude", Hdd},
    {231, "Temperature Celsius", All},
    {232, "Available Reservd Space", All},
    {233, "Media Wearout Indicator", Ssd},
    {240, "Head Flying Hours", Hdd},
    {241, "Total LBAs Written", All},
    {242, "Total LBAs Read", All},
    {250, "Read Error Retry Rate", All},
    {254, "G-shock / Free-fall Event Count", Hdd},
};

} // namespace

Smart::Smart(SmartPlatform &platform)
    : m_platform(platform) {}

std::function<bool(DiskRecord &)> Smart::detector() {
    // Each call builds its own Smart with the default constructor, so no state carries over from
    // one disk to the next.
    return [](DiskRecord &disk) { return Smart().autoDetect(disk); };
}

bool Smart::autoDetect(DiskRecord &disk) {
    ZEL_LOG_DEBUG(QStringLiteral("auto-detect: %1 %2").arg(disk.displayName, disk.interfaceType));
    const QString type = disk.interfaceType;
    // USB goes through SAT; ATA, IDE and SSD go direct; NVME goes through admin commands. SCSI is
    // only logged, and every other type returns false.
    if (type == QLatin1String("USB"))
        return readSat(disk);
    if (type == QLatin1String("ATA") || type == QLatin1String("IDE") ||
        type == QLatin1String("SSD"))
        return readAta(disk);
    if (type == QLatin1String("NVME"))
        return readNvme(disk);
    if (type == QLatin1String("SCSI"))
        ZEL_LOG_DEBUG(QStringLiteral("scsi -> read not implemented"));
    return false;
}

bool Smart::readAta(DiskRecord &disk) {
    return readInfo(disk, SmartTransportIde);
}

bool Smart::readSat(DiskRecord &disk) {
    return readInfo(disk, SmartTransportSat);
}

bool Smart::readInfo(DiskRecord &disk, SmartTransport transport) {
    const QString prefix = prefixOf(transport);
    const std::unique_ptr<AtaDevice> device = m_platform.open(disk.deviceID, transport);
    if (!device) {
        ZEL_LOG_DEBUG(prefix + QStringLiteral(" -> failed to open device"));
        return false;
    }
    Sector identify{};
    if (!readIdentify(*device, identify)) {
        ZEL_LOG_DEBUG(prefix + QStringLiteral(" -> device information failed"));
        return false;
    }
    Sector values{};
    if (!readValues(*device, values)) {
        ZEL_LOG_DEBUG(prefix + QStringLiteral(" -> read values failed"));
        return false;
    }
    AtaRegisters status;
    // A drive that does not return its status still has its record filled, but readInfo then
    // returns false.
    const bool answering = returnStatus(*device, status);

    static const QRegularExpression zeros(QStringLiteral("^[0]+$"));
    // An empty serial, or one made only of zeros, is replaced by the one from IDENTIFY.
    if (disk.serial.isEmpty() || zeros.match(disk.serial).hasMatch())
        disk.serial = DeviceIO::identifyString(identify.data(), 10, 10);

    SmartInfo &info = disk.smartInfo;
    info.transport = transport;
    info.devicePath = disk.deviceID;
    info.shortTestMinutes = values[ShortMinutesByte];
    info.extendedTestMinutes = values[ExtendedMinutesByte];
    // A byte 373 of 0xFF hands over to the word at 375, unless that word is 0 or 0xFFFF. Example:
    // bytes 0x2C and 0x01 give 300 minutes.
    const int extendedWord = values[ExtendedMinutesWord] | (values[ExtendedMinutesWord + 1] << 8);
    if (info.extendedTestMinutes == 0xFF && extendedWord != 0 && extendedWord != 0xFFFF)
        info.extendedTestMinutes = extendedWord;
    info.smartSupported = selfTestSupported(values) && identifySupported(identify);
    info.smartEnabled = selfTestSupported(values) && identifyEnabled(identify);
    ZEL_LOG_DEBUG(QStringLiteral("%1 -> smart available: %2 | enabled: %3")
                      .arg(prefix)
                      .arg(info.smartSupported)
                      .arg(info.smartEnabled));
    // The record is filled in every case once IDENTIFY and the values were read, but true needs
    // all three conditions.
    return info.smartSupported && info.smartEnabled && answering;
}

bool Smart::attributes(SmartInfo &info) {
    if (info.transport == SmartTransportNvme)
        return readNvmeAttributes(info);
    // A null device ends the chain before any read. A failure at any read leaves info.attributes
    // unchanged.
    const std::unique_ptr<AtaDevice> device = m_platform.open(info.devicePath, info.transport);
    Sector identify{};
    Sector values{};
    Sector thresholds{};
    if (!device || !readIdentify(*device, identify) || !readValues(*device, values) ||
        !readThresholds(*device, thresholds)) {
        ZEL_LOG_DEBUG(prefixOf(info.transport) +
                      QStringLiteral("_attributes: cannot read the attributes"));
        return false;
    }
    info.attributes = attributeTable(values, thresholds, driveKind(identify));
    return true;
}

bool Smart::startSelfTest(const SmartInfo &info, int subcommand) {
    if (info.transport == SmartTransportNvme)
        return startNvmeSelfTest(info, subcommand);
    const QString prefix = prefixOf(info.transport);
    const std::unique_ptr<AtaDevice> device = m_platform.open(info.devicePath, info.transport);
    if (!device) {
        ZEL_LOG_DEBUG(prefix + QStringLiteral(" -> failed to open device"));
        return false;
    }
    return startSelfTestOn(*device, prefix, subcommand);
}

// The first failure ends the attempt. The order is IDENTIFY, then no explicit refusal plus a
// returned status, then the values and their self-test bit. Only after all of these is the
// subcommand sent.
bool Smart::startSelfTestOn(AtaDevice &device, const QString &prefix, int subcommand) {
    Sector identify{};
    if (!readIdentify(device, identify)) {
        ZEL_LOG_DEBUG(prefix + QStringLiteral(" -> device information failed"));
        return false;
    }
    AtaRegisters status;
    if (identifyRefuses(identify) || !returnStatus(device, status)) {
        ZEL_LOG_DEBUG(prefix + QStringLiteral(" -> S.M.A.R.T is not working properly"));
        return false;
    }
    Sector values{};
    if (!readValues(device, values)) {
        ZEL_LOG_DEBUG(prefix + QStringLiteral(" -> read values failed"));
        return false;
    }
    if (!selfTestSupported(values)) {
        ZEL_LOG_DEBUG(prefix + QStringLiteral(" -> device does not support self-test"));
        return false;
    }
    if (!executeOffline(device, subcommand)) {
        ZEL_LOG_DEBUG(prefix + QStringLiteral(" -> test could not be started"));
        return false;
    }
    return true;
}

int Smart::testStatus(const SmartInfo &info) {
    if (info.transport == SmartTransportNvme)
        return nvmeTestStatus(info);
    const std::unique_ptr<AtaDevice> device = m_platform.open(info.devicePath, info.transport);
    if (!device)
        return StatusCannotOpen;
    Sector values{};
    if (!readValues(*device, values))
        return StatusCannotRead;
    // On success this is the raw status byte as it stands. The two Status codes appear only when
    // opening or reading fails.
    return values[SelfTestStatusByte];
}

int Smart::selfAssessment(const SmartInfo &info) {
    if (info.transport == SmartTransportNvme)
        return nvmeSelfAssessment(info);
    const QString prefix = prefixOf(info.transport);
    const std::unique_ptr<AtaDevice> device = m_platform.open(info.devicePath, info.transport);
    if (!device)
        return AssessmentUnreadable;
    AtaRegisters status;
    // Good or failing is final. Only an unanswered or unrecognised status falls through to the
    // thresholds.
    const int answer = returnStatus(*device, status) ? decodeAssessment(status) : AssessmentUnknown;
    if (answer != AssessmentUnknown)
        return answer;
    ZEL_LOG_DEBUG(prefix + QStringLiteral(" -> self assessment: attention required"));
    Sector values{};
    Sector thresholds{};
    if (!readValues(*device, values) || !readThresholds(*device, thresholds))
        return AssessmentUnreadable;
    // Only pre-failure attributes below their threshold right now count. A past failure, or an
    // advisory attribute below its threshold, still gives AssessmentGood.
    return findFailingAttribute(values, thresholds, true) == 0 ? AssessmentGood : AssessmentFailing;
}

bool Smart::abortSelfTest(const SmartInfo &info) {
    if (info.transport == SmartTransportNvme)
        return abortNvmeSelfTest(info);
    const std::unique_ptr<AtaDevice> device = m_platform.open(info.devicePath, info.transport);
    return device && executeOffline(*device, AbortSelfTest);
}

AttributeState Smart::attributeState(const Sector &values, const Sector &thresholds, int index) {
    const unsigned char *value = entry(values, index);
    const int id = value[0];
    if (id == 0)
        return NonExisting;
    const unsigned char *threshold = findThreshold(thresholds, index, id);
    if (!threshold)
        return NoThreshold;
    const int limit = threshold[1];
    // A threshold of 0 can never be crossed, so such an attribute is always Ok.
    if (limit == 0)
        return Ok;
    // The current value (byte 3) is checked before the worst (byte 4), so an attribute failing now
    // never reads as FailedPast. Example: threshold 36 with current 30 gives FailedNow; current
    // 100 with worst 20 gives FailedPast.
    if (value[3] <= limit)
        return FailedNow;
    if (value[4] <= limit)
        return FailedPast;
    return Ok;
}

int Smart::findFailingAttribute(const Sector &values, const Sector &thresholds, bool preFailOnly) {
    for (int i = 0; i < AttributeEntries; ++i) {
        const AttributeState state = attributeState(values, thresholds, i);
        const unsigned char *value = entry(values, i);
        // With preFailOnly, only FailedNow counts, and only on entries whose flag bit 0 is set.
        // The first id in entry order is returned, and 0 means none, since id 0 is never an
        // existing entry.
        const bool failing = preFailOnly ? state == FailedNow && (value[1] & 1)
                                         : state == FailedNow || state == FailedPast;
        if (failing)
            return value[0];
    }
    return 0;
}

QList<SmartAttribute> Smart::attributeTable(const Sector &values, const Sector &thresholds,
                                            int driveKind) {
    QList<SmartAttribute> table;
    for (int i = 0; i < AttributeEntries; ++i) {
        const AttributeState state = attributeState(values, thresholds, i);
        if (state == NonExisting)
            continue;
        const unsigned char *value = entry(values, i);
        SmartAttribute attribute;
        attribute.id = value[0];
        // Flag bit 0 gives type 0 and bit 1 sets updated.
        attribute.flags = value[1] | (value[2] << 8);
        attribute.value = value[3];
        attribute.worst = value[4];
        // With no matching threshold entry, the threshold keeps its default and the state is
        // NoThreshold.
        if (const unsigned char *threshold = findThreshold(thresholds, i, attribute.id))
            attribute.threshold = threshold[1];
        attribute.state = state;
        attribute.type = (attribute.flags & 1) ? 0 : 1;
        attribute.updated = (attribute.flags & 2) ? 1 : 0;
        attribute.name = attributeName(attribute.id, driveKind);
        attribute.rawValue = formatRawValue(attribute.id, value + 5);
        table.append(attribute);
    }
    return table;
}

int Smart::driveKind(const Sector &identify) {
    // 0 and 0xFFFF give 0, and 1 gives 1. Values above 1024 are kept, and values from 2 to 1024
    // are negated. Example: 7200 gives 7200, and 1024 gives -1024.
    const int rotation = word(identify, 217);
    if (rotation == 0 || rotation == 0xFFFF)
        return 0;
    if (rotation == 1)
        return 1;
    return rotation > 1024 ? rotation : -rotation;
}

QString Smart::attributeName(int id, int driveKind) {
    const auto *found = std::find_if(std::begin(AttributeNames), std::end(AttributeNames),
                                     [id](const AttributeNameEntry &e) { return e.id == id; });
    if (found == std::end(AttributeNames))
        return QStringLiteral("Unknown Attribute");
    // Kinds 0 and negative show every name.
    if (found->shown == Hdd && driveKind == 1)
        return QStringLiteral("Unknown SSD Attribute");
    if (found->shown == Ssd && driveKind >= 2)
        return QStringLiteral("Unknown HDD Attribute");
    return QString::fromLatin1(found->name);
}

QString Smart::formatRawValue(int id, const unsigned char *raw) {
    quint64 value = 0;
    // The six bytes are read little-endian into a 48-bit value and split into three 16-bit words.
    for (int i = 5; i >= 0; --i)
        value = (value << 8) | raw[i];
    const quint32 w0 = value & 0xFFFF;
    const quint32 w1 = (value >> 16) & 0xFFFF;
    const quint32 w2 = (value >> 32) & 0xFFFF;
    switch (id) {
    case 3:
        return w1 ? QStringLiteral("%1 (Average %2)").arg(w0).arg(w1) : QString::number(w0);
    case 5:
    case 196:
        // Ids 5 and 196 add w2 and then w1 in brackets when either is set.
        return (w1 || w2) ? QStringLiteral("%1 (%2 %3)").arg(w0).arg(w2).arg(w1)
                          : QString::number(w0);
    case 9:
    case 240: {
        // If any of bytes 3 to 5 is set, those bytes are listed after the hours. Example: raw 10
        // 27 00 00 00 00 gives 10000.
        const quint32 hours = value & 0xFFFFFF;
        if (raw[5] || raw[4] || raw[3])
            return QStringLiteral("%1 (%2 %3 %4)").arg(hours).arg(raw[5]).arg(raw[4]).arg(raw[3]);
        return QString::number(hours);
    }
    case 190:
    case 194:
        return formatTemperature(raw);
    default:
        // Any other id prints the whole 48-bit value in decimal.
        return QString::number(value);
    }
}
