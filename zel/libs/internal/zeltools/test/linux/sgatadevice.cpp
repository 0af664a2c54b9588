/*
 * Carries the ATA and NVMe commands of Smart through DeviceIO pass-through calls. SgSmartPlatform
 * opens a DeviceIO for the node and hands it to an SgAtaDevice or an AdminNvmeDevice, which then
 * owns it. SgAtaDevice builds each SCSI command block in commandBlock and sends it with
 * scsiPassThrough. It judges the answer by SCSI status and transferred length and, for register
 * reads, by the sense data that registersFromSense decodes.
 */
#include "sgatadevice.h"

#include "logger.h"

#include <algorithm>
#include <array>

namespace {
// nonDataWithRegisters requires this status, because it reads the output registers from the sense
// data.
constexpr std::uint8_t CheckCondition = 0x02;
// Written into the first data byte before a read: a sector that still holds
// it and nothing else was never transferred.
constexpr unsigned char Unwritten = 0xCF;
// Sense data beyond this is not looked at.
constexpr int MaxSense = 32;
} // namespace

SgAtaDevice::SgAtaDevice(std::unique_ptr<DeviceIO> device, SmartTransport transport)
    : m_device(std::move(device))
    , m_transport(transport) {}

// The phase is handed to ataPassThrough, and the transport goes with it as a flag. SAT gets a 20 s
// timeout and the other transport 10 s.
ScsiCmdIn SgAtaDevice::commandBlock(const AtaRegisters &in, AtaPhase phase) const {
    const bool sat = m_transport == SmartTransportSat;
    ScsiCmdIn cmd = ataPassThrough(in, phase, sat);
    cmd.timeoutSeconds = sat ? 20 : 10;
    return cmd;
}

bool SgAtaDevice::readSector(const AtaRegisters &in, unsigned char *data) {
    // The sector is zeroed and its first byte marked, so a transfer that reports success but
    // delivered nothing is caught by the final check. A sector still holding Unwritten followed by
    // 511 zeros counts as a failure.
    std::fill_n(data, SectorSize, 0);
    data[0] = Unwritten;
    ScsiCmdIn cmd = commandBlock(in, AtaPhase::DataIn);
    cmd.direction = ScsiCmdIn::DataIn;
    cmd.data = data;
    cmd.dataLength = SectorSize;
    ScsiCmdOut out;
    if (!m_device->scsiPassThrough(cmd, out)) {
        ZEL_LOG_DEBUG(QStringLiteral("pass-through failed: %1").arg(m_device->lastError().message));
        return false;
    }
    // A non-zero SCSI status and a short transfer both fail the read: 511 bytes out of 512 are as
    // bad as none.
    if (out.status != 0 || out.transferred != quint32(SectorSize)) {
        ZEL_LOG_DEBUG(QStringLiteral("command 0x%1 failed: status %2, %3 bytes")
                          .arg(in.command, 2, 16, QChar('0'))
                          .arg(out.status)
                          .arg(out.transferred));
        return false;
    }
    return !(data[0] == Unwritten &&
             std::all_of(data + 1, data + SectorSize, [](unsigned char b) { return b == 0; }));
}

bool SgAtaDevice::nonData(const AtaRegisters &in) {
    ScsiCmdIn cmd = commandBlock(in, AtaPhase::NoData);
    ScsiCmdOut out;
    return m_device->scsiPassThrough(cmd, out) && out.status == 0;
}

bool SgAtaDevice::nonDataWithRegisters(const AtaRegisters &in, AtaRegisters &out) {
    // Any answer other than CHECK CONDITION, including a plain status of 0, counts as a failure
    // here.
    ScsiCmdIn cmd = commandBlock(in, AtaPhase::NoDataCheckCondition);
    ScsiCmdOut answer;
    if (!m_device->scsiPassThrough(cmd, answer) || answer.status != CheckCondition)
        return false;
    return registersFromSense(answer, out);
}

bool SgAtaDevice::registersFromSense(const ScsiCmdOut &out, AtaRegisters &registers) {
    // Clamping to 0..32 keeps every index below inside the first 32 sense bytes. Fewer than 8
    // bytes, or a response code without the 0x70 bits, means no usable sense.
    const int length = std::clamp(out.senseLength, 0, MaxSense);
    const std::uint8_t *sense = out.sense.data();
    if (length < 8 || (sense[0] & 0x70) != 0x70)
        return false;
    const int format = sense[0] & 0x7F;
    if (format == 0x72 || format == 0x73) {
        // Descriptors begin at byte 8, and sense[7] gives their total length, cut to what was
        // delivered. Each step skips two header bytes plus the descriptor's own length. Example:
        // sense[7] = 14 gives end 22, and a type 9 descriptor at 8 needs bytes 8 to 21, so at + 14
        // = 22 fits.
        const int end = std::min(length, 8 + int(sense[7]));
        for (int at = 8; at + 2 <= end; at += 2 + sense[at + 1]) {
            const std::uint8_t *d = sense + at;
            if (d[0] != 0x09)
                continue;
            // A type 9 descriptor that is too short or runs past the end stops the search; later
            // descriptors are not tried.
            if (d[1] < 0x0C || at + 14 > end)
                return false;
            registers.error = d[3];
            registers.sectorCount = d[5];
            registers.lbaLow = d[7];
            registers.lbaMid = d[9];
            registers.lbaHigh = d[11];
            registers.device = d[12];
            registers.command = d[13];
            return true;
        }
        return false;
    }
    if ((format == 0x70 || format == 0x71) && length >= 12) {
        registers.error = sense[3];
        registers.command = sense[4];
        registers.device = sense[5];
        registers.sectorCount = sense[6];
        registers.lbaLow = sense[9];
        registers.lbaMid = sense[10];
        registers.lbaHigh = sense[11];
        return true;
    }
    return false;
}

SgSmartPlatform::SgSmartPlatform(DevicePlatform &platform)
    : m_platform(platform) {}

std::unique_ptr<AtaDevice> SgSmartPlatform::open(const QString &path, SmartTransport transport) {
    // Only Ide and Sat get a device, and any other transport is refused before the node is opened.
    if (transport != SmartTransportIde && transport != SmartTransportSat)
        return nullptr;
    auto device = std::make_unique<DeviceIO>(m_platform);
    if (!device->open(path))
        return nullptr;
    return std::make_unique<SgAtaDevice>(std::move(device), transport);
}

std::unique_ptr<NvmeDevice> SgSmartPlatform::openNvme(const QString &path) {
    auto device = std::make_unique<DeviceIO>(m_platform);
    if (!device->open(path))
        return nullptr;
    return std::make_unique<AdminNvmeDevice>(std::move(device));
}

AdminNvmeDevice::AdminNvmeDevice(std::unique_ptr<DeviceIO> device)
    : m_device(std::move(device)) {}

bool AdminNvmeDevice::adminCommand(const NvmeCmdIn &in) {
    NvmeCmdOut out;
    if (!m_device->nvmeAdminCommand(in, out)) {
        ZEL_LOG_DEBUG(QStringLiteral("admin command 0x%1 failed: %2")
                          .arg(in.opcode, 2, 16, QChar('0'))
                          .arg(m_device->lastError().message));
        return false;
    }
    if (out.status != 0) {
        ZEL_LOG_DEBUG(QStringLiteral("admin command 0x%1 failed: status 0x%2")
                          .arg(in.opcode, 2, 16, QChar('0'))
                          .arg(out.status, 0, 16));
        return false;
    }
    return true;
}

SmartPlatform &systemSmartPlatform() {
    // Built on the first call with the default device platform, then shared by every later caller.
    static SgSmartPlatform platform;
    return platform;
}
