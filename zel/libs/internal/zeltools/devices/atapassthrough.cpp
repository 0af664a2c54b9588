#include "atapassthrough.h"

ScsiCmdIn ataPassThrough(const AtaRegisters &in, AtaPhase phase, bool sixteenBytes) {
    // Protocol PIO data-in (4) or non-data (3) in bits 1-4 of byte 1; byte 2:
    // the data direction from the device, length in blocks from the sector
    // count; the check-condition bit asks for the registers in the sense data.
    const std::uint8_t protocol = phase == AtaPhase::DataIn ? 0x08 : 0x06;
    const std::uint8_t flags = phase == AtaPhase::DataIn   ? 0x0E
                               : phase == AtaPhase::NoData ? 0x0C
                                                           : 0x2C;
    ScsiCmdIn cmd;
    if (sixteenBytes) {
        cmd.cdb = {0x85,      protocol, flags,     0, in.features, 0,         in.sectorCount, 0,
                   in.lbaLow, 0,        in.lbaMid, 0, in.lbaHigh,  in.device, in.command,     0};
        cmd.cdbLength = 16;
    } else {
        cmd.cdb = {0xA1,           protocol,   flags,     in.features,
                   in.sectorCount, in.lbaLow,  in.lbaMid, in.lbaHigh,
                   in.device,      in.command, 0,         0};
        cmd.cdbLength = 12;
    }
    return cmd;
}
