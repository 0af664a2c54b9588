// Reads a disk's ATA S.M.A.R.T. data (or an NVMe disk's health log), judges
// its health and runs the drive's own self-tests. Every operation is
// synchronous, opens the device for its own duration and closes it before
// returning; failures are a false (or 0, 253, 255) result and a log line, never
// an exception. The NVMe side lives in smartnvme.cpp.
#pragma once

#include "atadevice.h"
#include "devices/diskrecord.h"
#include "devices/smartinfo.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>

class Smart {
public:
    using Sector = std::array<unsigned char, AtaDevice::SectorSize>;

    // Execute off-line immediate subcommands.
    static constexpr int ShortSelfTest = 1;
    static constexpr int ExtendedSelfTest = 2;
    static constexpr int AbortSelfTest = 0x7F;

    // testStatus answers beside the drive's status byte.
    static constexpr int StatusCannotOpen = 255;
    static constexpr int StatusCannotRead = 253;

    enum Assessment {
        AssessmentUnreadable = 0,
        AssessmentFailing = 1,
        AssessmentGood = 2,
        AssessmentUnknown = 3
    };

    // Attribute entries in a values or thresholds sector.
    static constexpr int AttributeEntries = 30;

    explicit Smart(SmartPlatform &platform = systemSmartPlatform());

    // The device enumerator's S.M.A.R.T. detector (a Devices::SmartDetector):
    // autoDetect on the system's platform.
    static std::function<bool(DiskRecord &)> detector();

    // By the disk's interface type: "USB" over SAT, "ATA" (and "IDE", "SSD")
    // over ATA pass-through; anything else has no S.M.A.R.T. access here.
    bool autoDetect(DiskRecord &disk);
    // Fill the disk's SmartInfo (and an empty or all-zero serial); true when
    // S.M.A.R.T. is supported, enabled and answering.
    bool readAta(DiskRecord &disk);
    bool readSat(DiskRecord &disk);
    // An NVMe disk: true when its health log can be read. Its SmartInfo
    // tells whether the controller offers the device self-test.
    bool readNvme(DiskRecord &disk);

    // Reads the attribute table again and replaces info's attributes.
    bool attributes(SmartInfo &info);
    // Starts a short or extended self-test.
    bool startSelfTest(const SmartInfo &info, int subcommand);
    // The self-test execution status byte (high nibble status, low nibble
    // remaining tenths), or StatusCannotOpen / StatusCannotRead. An NVMe
    // disk's self-test log is given in the same form: while a test runs 0xF_
    // with the remaining tenths, else the ATA status code matching the newest
    // result; a log without a current operation or a result counts as unread.
    int testStatus(const SmartInfo &info);
    int selfAssessment(const SmartInfo &info);
    bool abortSelfTest(const SmartInfo &info);

    // The rules over raw sectors.
    static AttributeState attributeState(const Sector &values, const Sector &thresholds, int entry);
    // The id of the first failing attribute (FailedNow pre-failure ones only
    // with `preFailOnly`, else FailedPast or FailedNow), 0 when none fails.
    static int findFailingAttribute(const Sector &values, const Sector &thresholds,
                                    bool preFailOnly);
    static QList<SmartAttribute> attributeTable(const Sector &values, const Sector &thresholds,
                                                int driveKind);
    // 0 unknown, 1 solid state, the rpm above 1024, else the negated word.
    static int driveKind(const Sector &identify);
    static QString attributeName(int id, int driveKind);
    // The raw bytes of an attribute entry, byte 0 first.
    static QString formatRawValue(int id, const unsigned char *raw);
    // The NVMe health log as attribute lines: critical warning (1),
    // temperature in Celsius (2), available spare against its threshold (3),
    // percentage used (4), media errors (5), power-on hours (6) and unsafe
    // shutdowns (7). The critical warning fails when any bit is set.
    static QList<SmartAttribute> nvmeAttributes(const Sector &log);

private:
    bool readInfo(DiskRecord &disk, SmartTransport transport);
    bool startSelfTestOn(AtaDevice &device, const QString &prefix, int subcommand);
    bool startNvmeSelfTest(const SmartInfo &info, int subcommand);
    int nvmeTestStatus(const SmartInfo &info);
    int nvmeSelfAssessment(const SmartInfo &info);
    bool abortNvmeSelfTest(const SmartInfo &info);
    bool readNvmeAttributes(SmartInfo &info);

    SmartPlatform &m_platform;
};
