// The NTFS format parser's run lists and boot sectors, byte by byte.
#include <ntfsformat/ntfsformat.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

struct RunCase {
    const char *name;
    std::vector<uint8_t> list;
    bool ok;
    std::vector<ntfs::Run> runs;
};

class DecodeRuns : public testing::TestWithParam<RunCase> {};

TEST_P(DecodeRuns, GivesTheRunsOrRejectsTheList) {
    const RunCase &c = GetParam();
    std::vector<ntfs::Run> runs;
    EXPECT_EQ(ntfs::decodeRuns(c.list.data(), c.list.size(), runs), c.ok);
    if (c.ok) {
        EXPECT_EQ(runs, c.runs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RunLists, DecodeRuns,
    testing::Values(
        RunCase{"one_run", {0x11, 0x30, 0x20, 0x00, 0x11, 0x01, 0x01}, true, {{0x20, 0x30}}},
        RunCase{"negative_delta",
                {0x11, 0x10, 0x40, 0x11, 0x08, 0xF0, 0x00},
                true,
                {{0x40, 0x10}, {0x30, 0x08}}},
        RunCase{"sparse",
                {0x11, 0x04, 0x10, 0x01, 0x05, 0x11, 0x02, 0x10},
                true,
                {{0x10, 4}, {-1, 5}, {0x20, 2}}},
        RunCase{"three_byte_cluster",
                {0x32, 0x00, 0x01, 0x56, 0x34, 0x12, 0x00},
                true,
                {{0x123456, 0x100}}},
        RunCase{"back_to_cluster_0", {0x11, 0x10, 0x40, 0x11, 0x10, 0xC0, 0x00}, false, {}},
        RunCase{"below_cluster_0", {0x11, 0x10, 0x40, 0x11, 0x10, 0xB0, 0x00}, false, {}},
        RunCase{"cut_off", {0x21, 0x10, 0x40}, false, {}},
        RunCase{"no_length", {0x10, 0x40, 0x00}, false, {}},
        RunCase{"count_0", {0x11, 0x00, 0x40, 0x00}, false, {}},
        RunCase{"nine_byte_field", {0x19, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}, false, {}}),
    [](const testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

// A boot sector as mkntfs writes it for a 64 MiB volume of 4096-byte clusters.
std::array<uint8_t, 512> bootSector() {
    std::array<uint8_t, 512> s{};
    const char oem[] = "NTFS    ";
    std::copy(oem, oem + 8, s.begin() + 3);
    s[11] = 0x00, s[12] = 0x02; // 512 bytes per sector
    s[13] = 8;                  // sectors per cluster
    const uint64_t sectors = 131071, mft = 4, mirror = 8191;
    for (int i = 0; i < 8; ++i) {
        s[40 + i] = uint8_t(sectors >> (8 * i));
        s[48 + i] = uint8_t(mft >> (8 * i));
        s[56 + i] = uint8_t(mirror >> (8 * i));
    }
    s[64] = 0xF6; // 2^10-byte records
    s[68] = 1;
    s[510] = 0x55, s[511] = 0xAA;
    return s;
}

TEST(BootSector, SizesFromTheFields) {
    ntfs::BootSector boot;
    auto sector = bootSector();
    ASSERT_TRUE(ntfs::parseBootSector(sector.data(), boot));
    EXPECT_EQ(boot.clusterSize, 4096);
    EXPECT_EQ(boot.recordSize, 1024);
    EXPECT_EQ(boot.clusterCount, 131071 * 512 / 4096);
    // A record size given in clusters: two of 512 bytes.
    sector[13] = 1, sector[64] = 2;
    ASSERT_TRUE(ntfs::parseBootSector(sector.data(), boot));
    EXPECT_EQ(boot.recordSize, 1024);
    // A cluster size given as a negative exponent (0xF4: 4 KiB).
    sector[13] = 0xF4, sector[64] = 0xF6;
    ASSERT_TRUE(ntfs::parseBootSector(sector.data(), boot));
    EXPECT_EQ(boot.clusterSize, 4096);
}

TEST(FileRecord, FixupsOfBothStrides) {
    // A 1024-byte record: update sequence at 0x30, number 0x0102, saved tails.
    std::array<uint8_t, 1024> record{};
    std::copy_n("FILE", 4, record.begin());
    record[4] = 0x30, record[6] = 3;
    record[0x30] = 0x02, record[0x31] = 0x01;
    record[0x32] = 0xAA, record[0x33] = 0xBB;
    record[0x34] = 0xCC, record[0x35] = 0xDD;
    record[510] = 0x02, record[511] = 0x01;
    record[1022] = 0x02, record[1023] = 0x01;
    auto copy = record;
    ASSERT_TRUE(ntfs::applyFixups(copy.data(), copy.size()));
    EXPECT_EQ(copy[510], 0xAA);
    EXPECT_EQ(copy[1023], 0xDD);
    // A torn second stride.
    record[1022] = 0x03;
    EXPECT_FALSE(ntfs::applyFixups(record.data(), record.size()));
}

} // namespace
