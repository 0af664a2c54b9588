// A drive for the S.M.A.R.T. logic: canned IDENTIFY, values and thresholds
// sectors and a return-status answer, each of which can be made to fail; as
// an NVMe drive, canned identify data, health and self-test logs.
#pragma once

#include "test/atadevice.h"
#include "test/smart.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <array>
#include <mutex>

struct FakeDrive {
    static inline const QString Path = QStringLiteral("/dev/fake");

    bool present = true;
    bool identifyOk = true;
    bool valuesOk = true;
    bool thresholdsOk = true;
    bool statusAnswered = true;
    bool offlineAccepted = true;
    Smart::Sector identify{};
    Smart::Sector values{};
    Smart::Sector thresholds{};
    bool nvmeLogOk = true;
    Smart::Sector nvmeLog{};
    bool nvmeIdentifyOk = true;
    std::array<uchar, 4096> nvmeIdentify{};
    // The self-test log bytes the controller writes: fewer than 564 leave
    // the rest of the buffer as it was.
    QByteArray nvmeSelfTestLog;
    bool nvmeSelfTestLogOk = true;
    bool nvmeSelfTestAccepted = true;
    AtaRegisters status = good();
    // What the drive saw. The task's thread and a stop on the test's thread
    // may both send commands: the lock guards these.
    static inline std::mutex seenLock;
    QList<int> offlineSubcommands;
    QList<int> nvmeSelfTestCodes;
    int thresholdReads = 0;
    SmartTransport openedWith = SmartTransportNone;

    static AtaRegisters good() {
        AtaRegisters out;
        out.lbaMid = 0x4F;
        out.lbaHigh = 0xC2;
        return out;
    }

    void setWord(int index, int value) {
        identify[2 * index] = uchar(value);
        identify[2 * index + 1] = uchar(value >> 8);
    }

    // IDENTIFY with S.M.A.R.T. supported and enabled, self-tests in the
    // capability byte, one attribute so the sectors are not empty.
    void makeHealthy() {
        setWord(82, 1);
        setWord(83, 0x4000);
        setWord(85, 1);
        setWord(87, 0x4000);
        values[367] = 0x10;
        setAttribute(0, 9, 0x0032, 100, 100, 0, {0xD2, 0x04});
        setNvmeSelfTest(true, 15);
    }

    // The optional admin commands' self-test bit and the extended test time.
    void setNvmeSelfTest(bool supported, int extendedMinutes) {
        nvmeIdentify[256] = supported ? 0x16 : 0x06;
        nvmeIdentify[316] = uchar(extendedMinutes);
        nvmeIdentify[317] = uchar(extendedMinutes >> 8);
    }

    bool nvmeSelfTestSupported() const { return nvmeIdentify[256] & 0x10; }

    // A 564-byte self-test log: the current operation and its completion,
    // then the first bytes (test code and result) of the result entries,
    // newest first; the other entries are unused.
    static QByteArray selfTestLog(int operation, int percent, const QList<int> &results = {}) {
        QByteArray log(564, 0);
        log[0] = char(operation);
        log[1] = char(percent);
        for (int i = 0; i < 20; ++i)
            log[4 + 28 * i] = char(results.value(i, 0x0F));
        return log;
    }

    // Entry `entry` of both sectors; a negative threshold leaves no threshold entry.
    void setAttribute(int entry, int id, int flags, int value, int worst, int threshold,
                      std::initializer_list<uchar> raw = {}) {
        uchar *v = values.data() + 2 + entry * 12;
        std::fill_n(v, 12, 0);
        v[0] = uchar(id);
        v[1] = uchar(flags);
        v[2] = uchar(flags >> 8);
        v[3] = uchar(value);
        v[4] = uchar(worst);
        std::copy(raw.begin(), raw.end(), v + 5);
        uchar *t = thresholds.data() + 2 + entry * 12;
        std::fill_n(t, 12, 0);
        if (threshold >= 0) {
            t[0] = uchar(id);
            t[1] = uchar(threshold);
        }
    }
};

class FakeAtaDevice : public AtaDevice {
public:
    explicit FakeAtaDevice(FakeDrive &drive)
        : m_drive(drive) {}

    bool readSector(const AtaRegisters &in, unsigned char *data) override {
        if (in.command == 0xEC)
            return answer(m_drive.identifyOk, m_drive.identify, data);
        if (in.command == 0xB0 && in.features == 0xD0)
            return answer(m_drive.valuesOk, m_drive.values, data);
        if (in.command == 0xB0 && in.features == 0xD1) {
            std::lock_guard lock(FakeDrive::seenLock);
            ++m_drive.thresholdReads;
            return answer(m_drive.thresholdsOk, m_drive.thresholds, data);
        }
        return false;
    }
    bool nonData(const AtaRegisters &in) override {
        if (in.command != 0xB0 || in.features != 0xD4)
            return false;
        std::lock_guard lock(FakeDrive::seenLock);
        m_drive.offlineSubcommands.append(in.lbaLow);
        return m_drive.offlineAccepted;
    }
    bool nonDataWithRegisters(const AtaRegisters &in, AtaRegisters &out) override {
        if (in.command != 0xB0 || in.features != 0xDA || !m_drive.statusAnswered)
            return false;
        out = m_drive.status;
        return true;
    }

private:
    static bool answer(bool ok, const Smart::Sector &sector, unsigned char *data) {
        if (ok)
            std::copy(sector.begin(), sector.end(), data);
        return ok;
    }
    FakeDrive &m_drive;
};

// Answers the admin commands Smart sends, and only when they are laid out
// as a controller expects; a controller without self-tests refuses theirs.
class FakeNvmeDevice : public NvmeDevice {
public:
    explicit FakeNvmeDevice(FakeDrive &drive)
        : m_drive(drive) {}

    bool adminCommand(const NvmeCmdIn &in) override {
        const quint32 cdw10 = in.cdw10to15[0];
        auto *data = static_cast<uchar *>(in.data);
        switch (in.opcode) {
        case 0x06:
            if (in.nsid != 0 || cdw10 != 1 || in.dataLength != m_drive.nvmeIdentify.size() ||
                !m_drive.nvmeIdentifyOk)
                return false;
            std::copy(m_drive.nvmeIdentify.begin(), m_drive.nvmeIdentify.end(), data);
            return true;
        case 0x02: {
            const quint32 numd = (cdw10 >> 16) + 1;
            if (in.nsid != 0xFFFFFFFF || numd * 4 != in.dataLength)
                return false;
            if ((cdw10 & 0xFF) == 0x02 && in.dataLength == 512 && m_drive.nvmeLogOk) {
                std::copy(m_drive.nvmeLog.begin(), m_drive.nvmeLog.end(), data);
                return true;
            }
            if ((cdw10 & 0xFF) == 0x06 && in.dataLength == 564 && m_drive.nvmeSelfTestLogOk &&
                m_drive.nvmeSelfTestSupported()) {
                const QByteArray &log = m_drive.nvmeSelfTestLog;
                std::copy_n(log.constData(), std::min<qsizetype>(log.size(), 564), data);
                return true;
            }
            return false;
        }
        case 0x14: {
            if (in.nsid != 0xFFFFFFFF || in.data || !m_drive.nvmeSelfTestSupported())
                return false;
            std::lock_guard lock(FakeDrive::seenLock);
            m_drive.nvmeSelfTestCodes.append(int(cdw10));
            return m_drive.nvmeSelfTestAccepted;
        }
        default:
            return false;
        }
    }

private:
    FakeDrive &m_drive;
};

class FakeSmartPlatform : public SmartPlatform {
public:
    FakeDrive drive;

    std::unique_ptr<AtaDevice> open(const QString &path, SmartTransport transport) override {
        const bool ata = transport == SmartTransportIde || transport == SmartTransportSat;
        if (!drive.present || path != FakeDrive::Path || !ata)
            return nullptr;
        std::lock_guard lock(FakeDrive::seenLock);
        drive.openedWith = transport;
        return std::make_unique<FakeAtaDevice>(drive);
    }
    std::unique_ptr<NvmeDevice> openNvme(const QString &path) override {
        if (!drive.present || path != FakeDrive::Path)
            return nullptr;
        std::lock_guard lock(FakeDrive::seenLock);
        drive.openedWith = SmartTransportNvme;
        return std::make_unique<FakeNvmeDevice>(drive);
    }
};
