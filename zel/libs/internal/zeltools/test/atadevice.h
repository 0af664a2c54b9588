// The platform layer of S.M.A.R.T. access: one ATA command with its registers
// in, the 512 data bytes and the output registers back; or one NVMe admin
// command. Smart is the only caller and builds every command itself; the
// Linux binding lives in test/linux, tests put a fake behind it.
#pragma once

#include "devices/atapassthrough.h"
#include "devices/deviceplatform.h"
#include "devices/smartinfo.h"

#include <QString>

#include <cstdint>
#include <memory>

class AtaDevice {
public:
    static constexpr int SectorSize = 512;

    virtual ~AtaDevice() = default;

    // A data-in command filling `data` with one 512-byte sector. False when
    // the command failed or fewer than 512 bytes came back.
    virtual bool readSector(const AtaRegisters &in, unsigned char *data) = 0;
    // A non-data command. False when it failed or was refused.
    virtual bool nonData(const AtaRegisters &in) = 0;
    // A non-data command whose output registers come back in `out`. False
    // when it failed or the registers could not be read.
    virtual bool nonDataWithRegisters(const AtaRegisters &in, AtaRegisters &out) = 0;
};

class NvmeDevice {
public:
    virtual ~NvmeDevice() = default;

    // One admin command; a data command fills `in.data` with `in.dataLength`
    // bytes. False when it was not delivered or did not complete with success.
    virtual bool adminCommand(const NvmeCmdIn &in) = 0;
};

class SmartPlatform {
public:
    virtual ~SmartPlatform() = default;
    // Opens the disk node for ATA commands over `transport` (Ide or Sat);
    // null when it cannot or the transport carries no ATA commands.
    virtual std::unique_ptr<AtaDevice> open(const QString &path, SmartTransport transport) = 0;
    // Opens an NVMe disk node for admin commands to its controller; null
    // when it cannot.
    virtual std::unique_ptr<NvmeDevice> openNvme(const QString &path) = 0;
};

// The binding of the system the program runs on.
SmartPlatform &systemSmartPlatform();
