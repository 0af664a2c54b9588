// ATA commands through SCSI ATA PASS-THROUGH (SG_IO): the (12) command block
// on libata's disk nodes, the (16) block through USB bridges. NVMe admin
// commands through the disk node's admin command pass-through.
#pragma once

#include "devices/deviceio.h"
#include "test/atadevice.h"

class SgAtaDevice : public AtaDevice {
public:
    // Takes an open device; `transport` picks the command block (Ide or Sat).
    SgAtaDevice(std::unique_ptr<DeviceIO> device, SmartTransport transport);

    bool readSector(const AtaRegisters &in, unsigned char *data) override;
    bool nonData(const AtaRegisters &in) override;
    bool nonDataWithRegisters(const AtaRegisters &in, AtaRegisters &out) override;

    // The output registers of an ATA PASS-THROUGH command in its sense data:
    // the ATA status return descriptor (type 9) of descriptor-format sense,
    // or the fixed format's information fields. False when neither is there.
    static bool registersFromSense(const ScsiCmdOut &out, AtaRegisters &registers);

private:
    ScsiCmdIn commandBlock(const AtaRegisters &in, AtaPhase phase) const;

    std::unique_ptr<DeviceIO> m_device;
    SmartTransport m_transport;
};

class AdminNvmeDevice : public NvmeDevice {
public:
    // Takes an open NVMe disk node.
    explicit AdminNvmeDevice(std::unique_ptr<DeviceIO> device);

    bool adminCommand(const NvmeCmdIn &in) override;

private:
    std::unique_ptr<DeviceIO> m_device;
};

class SgSmartPlatform : public SmartPlatform {
public:
    explicit SgSmartPlatform(DevicePlatform &platform = systemDevicePlatform());
    std::unique_ptr<AtaDevice> open(const QString &path, SmartTransport transport) override;
    std::unique_ptr<NvmeDevice> openNvme(const QString &path) override;

private:
    DevicePlatform &m_platform;
};
