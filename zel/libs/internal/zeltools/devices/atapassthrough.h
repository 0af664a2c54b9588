// ATA commands carried in SCSI ATA PASS-THROUGH command blocks: the one place
// that lays out the (12) block of libata's disk nodes and the (16) block of
// USB bridges.
#pragma once

#include "deviceplatform.h"

#include <cstdint>

// The ATA task file of one command, or the registers a command returned.
struct AtaRegisters {
    std::uint8_t features = 0;
    std::uint8_t sectorCount = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = 0;
    // The command on the way in, the status register on the way back.
    std::uint8_t command = 0;
    std::uint8_t error = 0;
};

enum class AtaPhase {
    // PIO data-in: the device sends `sectorCount` blocks.
    DataIn,
    NoData,
    // No data, and the output registers are asked for in the sense data.
    NoDataCheckCondition,
};

// The command block for `in`: ATA PASS-THROUGH (16) when `sixteenBytes`, else
// (12). Only the command block is set; direction, data and timeout are the
// caller's.
ScsiCmdIn ataPassThrough(const AtaRegisters &in, AtaPhase phase, bool sixteenBytes);
