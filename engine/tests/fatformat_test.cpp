// The FAT format library: boot sectors, the allocation table and its chains,
// directory entries, short and long names, DOS dates; and mutated sectors of
// real images, which must never be read out of bounds (AddressSanitizer).
#include "fsrecords/fsimages.h"
#include "support/requiretool.h"

#include <fatformat/fatformat.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Sector = std::array<uint8_t, 512>;

// Little-endian stores; put32 writes the low half then the high half, so put32(p, 131072) gives
// bytes 00 00 02 00.
void put16(uint8_t *p, uint32_t value) {
    p[0] = uint8_t(value), p[1] = uint8_t(value >> 8);
}
void put32(uint8_t *p, uint32_t value) {
    put16(p, value), put16(p + 2, value >> 16);
}

// A FAT32 boot sector as mkfs.fat writes it for 64 MiB: 512-byte sectors,
// one per cluster, 32 reserved, two FATs of 1009 sectors.
Sector fat32Boot() {
    // The 16-bit total-sector and sectors-per-FAT fields stay zero, so the 32-bit fields at 32 and
    // 36 carry the geometry. Offsets 11, 13, 14, 16 and 21 are bytes per sector, sectors per
    // cluster, reserved sectors, FAT count and media; 44 is the root cluster.
    Sector s{};
    put16(&s[11], 512);
    s[13] = 1;
    put16(&s[14], 32);
    s[16] = 2;
    s[21] = 0xF8;
    put32(&s[32], 131072);
    put32(&s[36], 1009);
    put32(&s[44], 2);
    s[510] = 0x55, s[511] = 0xAA;
    return s;
}

TEST(BootSector, GeometryOfAFat32Volume) {
    const Sector s = fat32Boot();
    fat::BootSector boot;
    ASSERT_TRUE(fat::parseBootSector(s.data(), boot));
    EXPECT_TRUE(boot.fat32);
    // 131072 - 32 - 2018 = 129022 clusters at one sector each.
    EXPECT_EQ(boot.clusterCount, 131072u - 32 - 2 * 1009);
    // 32 * 512 = 16384. Data starts after 2050 sectors, at 1049600.
    EXPECT_EQ(boot.fatOffset, 32 * 512);
    EXPECT_EQ(boot.dataOffset, (32 + 2 * 1009) * 512);
    // Cluster 2 is the first data cluster, so cluster 3 is one 512-byte cluster further on.
    EXPECT_EQ(boot.clusterOffset(3), boot.dataOffset + 512);
    // Data clusters run from 2 to clusterCount + 1.
    EXPECT_TRUE(boot.isDataCluster(boot.clusterCount + 1));
    EXPECT_FALSE(boot.isDataCluster(boot.clusterCount + 2));
    EXPECT_FALSE(boot.isDataCluster(1));
}

struct BootCase {
    const char *name;
    int offset;
    std::vector<uint8_t> bytes;
    const char *reason; // the start of the reason given
};

class DamagedBoot : public testing::TestWithParam<BootCase> {};

TEST_P(DamagedBoot, IsRefusedWithItsReason) {
    Sector s = fat32Boot();
    // Each case overwrites its bytes at `offset` in a valid sector. Only the start of the reason
    // is compared: rfind(x, 0) == 0 is a starts-with test.
    std::copy(GetParam().bytes.begin(), GetParam().bytes.end(), s.begin() + GetParam().offset);
    fat::BootSector boot;
    std::string reason;
    EXPECT_FALSE(fat::parseBootSector(s.data(), boot, &reason));
    EXPECT_EQ(reason.rfind(GetParam().reason, 0), 0u) << reason;
}

// Multi-byte values are little-endian: {0x80, 0x01} is 384 and {0x00, 0x20} is 8192. In fat12,
// 4096 total sectors leave 4096 - 32 - 2018 = 2046 clusters. In no_data, 256 sectors do not cover
// reserved plus FATs, so the count is 0. In root_beyond, 0x000F0000 = 983040 lies past cluster
// 129023. The media byte 0x12 appears in decimal, as 18.
INSTANTIATE_TEST_SUITE_P(
    Fields, DamagedBoot,
    testing::Values(BootCase{"no_signature", 510, {0, 0}, "no boot sector signature"},
                    BootCase{"sector_384", 11, {0x80, 0x01}, "bytes per sector 384"},
                    BootCase{"sector_8192", 11, {0x00, 0x20}, "bytes per sector 8192"},
                    BootCase{"three_per_cluster", 13, {3}, "sectors per cluster 3"},
                    BootCase{"no_cluster_size", 13, {0}, "sectors per cluster 0"},
                    BootCase{"three_fats", 16, {3}, "number of FATs 3"},
                    BootCase{"media_0x12", 21, {0x12}, "media descriptor 18"},
                    BootCase{"no_reserved", 14, {0, 0}, "no reserved sectors"},
                    BootCase{"no_fat", 36, {0, 0, 0, 0}, "no sectors per FAT"},
                    BootCase{"fat_too_small", 36, {0x10, 0, 0, 0}, "sectors per FAT 16: too few"},
                    BootCase{"fat12", 32, {0x00, 0x10, 0, 0}, "cluster count 2046: FAT12"},
                    BootCase{"no_data", 32, {0x00, 0x01, 0, 0}, "cluster count 0"},
                    BootCase{"root_cluster_1", 44, {1, 0, 0, 0}, "root cluster 1"},
                    BootCase{"root_beyond", 44, {0, 0, 0x0F, 0}, "root cluster"}),
    [](const testing::TestParamInfo<BootCase> &info) { return std::string(info.param.name); });

// A small FAT16 geometry with an allocation table the test fills.
struct Fat16 {
    fat::BootSector boot;
    std::vector<uint8_t> bytes;
    Fat16() {
        // Data clusters 2 to 5001.
        boot.clusterCount = 5000;
        bytes.assign(std::size_t(boot.usedFatBytes()), 0);
    }
    // Each FAT16 entry is two bytes at cluster * 2.
    void set(uint32_t cluster, uint32_t value) { put16(&bytes[cluster * 2], value); }
    fat::Table table() const { return fat::Table(boot, bytes.data(), bytes.size()); }
};

struct ChainCase {
    const char *name;
    // Each pair is a table entry to set. Clusters not listed stay 0.
    std::vector<std::pair<uint32_t, uint32_t>> entries; // cluster -> value
    uint32_t first;
    uint64_t limit;
    // Runs of consecutive clusters as {first, count}.
    std::vector<fat::Extent> extents;
    fat::ChainEnd end;
};

class Chains : public testing::TestWithParam<ChainCase> {};

TEST_P(Chains, GiveEachClusterOnceAndSayHowTheyEnd) {
    Fat16 fat16;
    for (const auto &[cluster, value] : GetParam().entries)
        fat16.set(cluster, value);
    const fat::Table table = fat16.table();
    // Preset to Running, so a result that never sets `end` fails the comparison.
    fat::ChainEnd end = fat::ChainEnd::Running;
    EXPECT_EQ(fat::chainExtents(table, fat16.boot, GetParam().first, GetParam().limit, &end),
              GetParam().extents);
    EXPECT_EQ(end, GetParam().end);
}

using E = fat::ChainEnd;
// In fragmented, the chain 10→20→21→5→end gives {10,1},{20,2},{5,1}. In free_inside, cluster 11's
// entry is 0, yet 11 is still listed before the chain counts as Broken. Value 5002 is past the
// last data cluster 5001. A chain that ends exactly at the limit reports EndMarker, not Limit. A
// first cluster outside the data clusters gives no extents at all.
INSTANTIATE_TEST_SUITE_P(
    Table, Chains,
    testing::Values(
        ChainCase{
            "contiguous", {{10, 11}, {11, 12}, {12, 0xFFFF}}, 10, 100, {{10, 3}}, E::EndMarker},
        ChainCase{"fragmented",
                  {{10, 20}, {20, 21}, {21, 5}, {5, 0xFFF8}},
                  10,
                  100,
                  {{10, 1}, {20, 2}, {5, 1}},
                  E::EndMarker},
        ChainCase{"loop_back", {{10, 11}, {11, 12}, {12, 10}}, 10, 100, {{10, 3}}, E::Loop},
        ChainCase{"loop_on_itself", {{10, 10}}, 10, 100, {{10, 1}}, E::Loop},
        ChainCase{"free_inside", {{10, 11}}, 10, 100, {{10, 2}}, E::Broken},
        ChainCase{"bad_cluster", {{10, 0xFFF7}}, 10, 100, {{10, 1}}, E::Broken},
        ChainCase{"beyond_the_data", {{10, 5002}}, 10, 100, {{10, 1}}, E::Broken},
        ChainCase{"last_data_cluster",
                  {{10, 5001}, {5001, 0xFFFF}},
                  10,
                  100,
                  {{10, 1}, {5001, 1}},
                  E::EndMarker},
        ChainCase{"reserved_value_1", {{10, 1}}, 10, 100, {{10, 1}}, E::Broken},
        ChainCase{"limit", {{10, 11}, {11, 12}, {12, 0xFFFF}}, 10, 2, {{10, 2}}, E::Limit},
        ChainCase{"limit_at_the_end", {{10, 11}, {11, 0xFFFF}}, 10, 2, {{10, 2}}, E::EndMarker},
        ChainCase{"first_not_data", {}, 1, 100, {}, E::Broken},
        ChainCase{"first_beyond", {}, 5002, 100, {}, E::Broken}),
    [](const testing::TestParamInfo<ChainCase> &info) { return std::string(info.param.name); });

TEST(Table, EntriesOfFat32AreMaskedAndClassified) {
    fat::BootSector boot;
    boot.fat32 = true;
    boot.clusterCount = 70000;
    std::vector<uint8_t> bytes(std::size_t(boot.usedFatBytes()), 0);
    // Entries are masked to 28 bits: 0xF0000008 reads as 8, and 0xFFFFFFFF reads as 0x0FFFFFFF, an
    // end marker.
    put32(&bytes[4 * 7], 0xF0000008); // the top four bits are not the entry's
    put32(&bytes[4 * 8], 0x0FFFFFF7);
    put32(&bytes[4 * 9], 0xFFFFFFFF);
    const fat::Table table(boot, bytes.data(), bytes.size());
    EXPECT_EQ(table.entry(7), 8u);
    EXPECT_EQ(table.classify(table.entry(7)), fat::Next::Cluster);
    EXPECT_EQ(table.classify(table.entry(8)), fat::Next::Bad);
    EXPECT_EQ(table.classify(table.entry(9)), fat::Next::End);
    EXPECT_TRUE(table.isFree(10));
    // 70002 is past the last data cluster 70001.
    EXPECT_EQ(table.classify(70002), fat::Next::Invalid);
    // Outside the data clusters, or beyond a short table: the end.
    EXPECT_EQ(table.classify(table.entry(70002)), fat::Next::End);
    // 40 bytes hold only entries 0 to 9, so entry 10 lies past the table.
    const fat::Table cut(boot, bytes.data(), 40);
    EXPECT_EQ(cut.classify(cut.entry(10)), fat::Next::End);
}

struct DateCase {
    const char *name;
    uint16_t date, time;
    uint8_t hundredths;
    bool ok;
    fat::DosTime expected;
};

class DosDates : public testing::TestWithParam<DateCase> {};

TEST_P(DosDates, DecodeOrAreRefused) {
    fat::DosTime time;
    EXPECT_EQ(fat::decodeDosTime(GetParam().date, GetParam().time, GetParam().hundredths, time),
              GetParam().ok);
    if (GetParam().ok) {
        const fat::DosTime &e = GetParam().expected;
        EXPECT_EQ(
            std::vector<int>({time.year, time.month, time.day, time.hour, time.minute, time.second,
                              time.millisecond}),
            std::vector<int>({e.year, e.month, e.day, e.hour, e.minute, e.second, e.millisecond}));
    }
}

// Years since 1980 go in bits 9-15, the month in bits 5-8, the day in bits 0-4.
constexpr uint16_t dosDate(int year, int month, int day) {
    return uint16_t((year - 1980) << 9 | month << 5 | day);
}
// The hour goes in bits 11-15 and the minute in bits 5-10. Seconds are stored halved, so odd
// seconds are lost.
constexpr uint16_t dosClock(int hour, int minute, int second) {
    return uint16_t(hour << 11 | minute << 5 | second / 2);
}

// In hundredths, 155 adds 1.55 s, turning 58 s into 59 s and 550 ms. A date of 0 is accepted as no
// time and gives an all-zero result. The raw value 30 in second_60 is 30 two-second steps, 60 s.
INSTANTIATE_TEST_SUITE_P(
    Dates, DosDates,
    testing::Values(DateCase{"plain",
                             dosDate(2024, 7, 15),
                             dosClock(13, 45, 58),
                             0,
                             true,
                             {2024, 7, 15, 13, 45, 58, 0}},
                    DateCase{"hundredths",
                             dosDate(2024, 7, 15),
                             dosClock(13, 45, 58),
                             155,
                             true,
                             {2024, 7, 15, 13, 45, 59, 550}},
                    DateCase{"zero_is_no_time", 0, dosClock(10, 0, 0), 0, true, {}},
                    DateCase{
                        "leap_day", dosDate(2024, 2, 29), 0, 0, true, {2024, 2, 29, 0, 0, 0, 0}},
                    DateCase{"no_leap_day", dosDate(2023, 2, 29), 0, 0, false, {}},
                    DateCase{"month_13", dosDate(2024, 13, 1), 0, 0, false, {}},
                    DateCase{"month_0", dosDate(2024, 0, 1), 0, 0, false, {}},
                    DateCase{"day_0", dosDate(2024, 5, 0), 0, 0, false, {}},
                    DateCase{"april_31", dosDate(2024, 4, 31), 0, 0, false, {}},
                    DateCase{"hour_24", dosDate(2024, 5, 1), dosClock(24, 0, 0), 0, false, {}},
                    DateCase{"minute_60", dosDate(2024, 5, 1), uint16_t(60 << 5), 0, false, {}},
                    DateCase{"second_60", dosDate(2024, 5, 1), uint16_t(30), 0, false, {}},
                    DateCase{"hundredths_200", dosDate(2024, 5, 1), 0, 200, false, {}}),
    [](const testing::TestParamInfo<DateCase> &info) { return std::string(info.param.name); });

// A 32-byte short entry from its 11 name bytes.
std::array<uint8_t, 32> shortEntry(const char *name, uint8_t caseBits = 0,
                                   uint8_t attributes = 0x20) {
    // `name` must supply 11 bytes: an 8-byte base and a 3-byte extension, space-padded, with no
    // dot. The attribute byte goes at 11 (default 0x20) and the case bits at 12.
    std::array<uint8_t, 32> e{};
    std::memcpy(e.data(), name, 11);
    e[11] = attributes;
    e[12] = caseBits;
    return e;
}

struct NameCase {
    const char *name;
    std::array<uint8_t, 32> entry;
    std::string expected;
};

class ShortNames : public testing::TestWithParam<NameCase> {};

TEST_P(ShortNames, AreDecoded) {
    EXPECT_EQ(fat::shortName(GetParam().entry.data()), GetParam().expected);
}

// Case bit 0x08 lowers the base and 0x10 the extension. A deleted entry's 0xE5 first byte shows as
// '_'. A first byte of 0x05 is read as code page 437 byte 0xE5. Code page 437 bytes come out as
// UTF-8, and lowering applies to them too.
INSTANTIATE_TEST_SUITE_P(
    Names, ShortNames,
    testing::Values(NameCase{"plain", shortEntry("README  TXT"), "README.TXT"},
                    NameCase{"no_extension", shortEntry("MAKEFILE   "), "MAKEFILE"},
                    NameCase{"lower_base", shortEntry("README  TXT", 0x08), "readme.TXT"},
                    NameCase{"lower_both", shortEntry("README  TXT", 0x18), "readme.txt"},
                    NameCase{"deleted",
                             shortEntry("\xE5"
                                        "EADME  TXT",
                                        0x18),
                             "_eadme.txt"},
                    NameCase{"kanji_e5",
                             shortEntry("\x05"
                                        "ABC    TXT"),
                             "\xCF\x83"
                             "ABC.TXT"},
                    NameCase{"code_page_437", shortEntry("CAF\x82    JPG"), "CAF\xC3\xA9.JPG"},
                    NameCase{"lower_code_page", shortEntry("CAF\x90    JPG", 0x18),
                             "caf\xC3\xA9.jpg"},
                    NameCase{"alias", shortEntry("HOLIDA~1JPG"), "HOLIDA~1.JPG"}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

TEST(DirEntry, KindsAndFields) {
    auto e = shortEntry("PHOTO   JPG");
    // High word at 20 and low word at 26: 0x0001 << 16 | 0x1170 = 70000. The size is at 28.
    put16(&e[20], 0x0001), put16(&e[26], 0x1170), put32(&e[28], 123456);
    fat::DirEntry entry = fat::decodeEntry(e.data());
    EXPECT_EQ(entry.kind, fat::DirEntry::File);
    EXPECT_EQ(entry.cluster(), 70000u);
    EXPECT_EQ(entry.size, 123456u);
    EXPECT_FALSE(entry.deleted);
    e[0] = 0xE5;
    EXPECT_TRUE(fat::decodeEntry(e.data()).deleted);
    // Attribute 0x10 with a "." name is a Dot entry; 0x08 alone is a Label. 0x18 and 0x40 are
    // Invalid, as is a 0x01 byte in the name. 0x0F is a long-name Piece. A first byte of 0 ends
    // the folder.
    EXPECT_EQ(fat::decodeEntry(shortEntry(".          ", 0, 0x10).data()).kind, fat::DirEntry::Dot);
    EXPECT_EQ(fat::decodeEntry(shortEntry("MY DISK    ", 0, 0x08).data()).kind,
              fat::DirEntry::Label);
    EXPECT_EQ(fat::decodeEntry(shortEntry("ODD     BIN", 0, 0x18).data()).kind,
              fat::DirEntry::Invalid);
    EXPECT_EQ(fat::decodeEntry(shortEntry("ODD     BIN", 0, 0x40).data()).kind,
              fat::DirEntry::Invalid);
    EXPECT_EQ(fat::decodeEntry(shortEntry("OD\x01     BIN").data()).kind, fat::DirEntry::Invalid);
    EXPECT_EQ(fat::decodeEntry(shortEntry("AB         ", 0, 0x0F).data()).kind,
              fat::DirEntry::Piece);
    e[0] = 0;
    EXPECT_EQ(fat::decodeEntry(e.data()).kind, fat::DirEntry::EndOfFolder);
}

// The pieces of a long name for `shortName`, in the folder's order.
std::vector<std::array<uint8_t, 32>> pieces(const std::u16string &name, const char *shortName) {
    // Each piece carries the checksum of the 11 short-name bytes, and a changed checksum marks a
    // piece as foreign.
    const uint8_t checksum = fat::shortNameChecksum(reinterpret_cast<const uint8_t *>(shortName));
    // Byte offsets of the 13 UTF-16 units in a long-name entry.
    static constexpr int Offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Rounds up: the 42-unit sample name needs (42 + 12) / 13 = 4 pieces.
    const std::size_t count = (name.size() + 12) / 13;
    std::vector<std::array<uint8_t, 32>> out;
    // Pieces are emitted highest number first, the order they stand in a folder. The first one
    // emitted carries the 0x40 flag.
    for (std::size_t n = count; n >= 1; --n) {
        std::array<uint8_t, 32> piece{};
        piece[0] = uint8_t(n | (n == count ? 0x40 : 0));
        piece[11] = 0x0F;
        piece[13] = checksum;
        for (int i = 0; i < 13; ++i) {
            const std::size_t at = (n - 1) * 13 + std::size_t(i);
            // After the name comes one 0 unit, then 0xFFFF padding. For "first.txt" (9 units),
            // units 9 to 12 are 0, FFFF, FFFF, FFFF.
            const uint16_t unit = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
            put16(&piece[std::size_t(Offsets[i])], unit);
        }
        out.push_back(piece);
    }
    return out;
}

std::string takeName(const std::vector<std::array<uint8_t, 32>> &list, const char *shortName,
                     bool deleted = false) {
    fat::LongName longName;
    for (const auto &piece : list)
        longName.add(piece.data());
    auto entry = shortEntry(shortName);
    // A deleted short entry loses its first byte to 0xE5.
    if (deleted)
        entry[0] = 0xE5;
    return longName.take(entry.data());
}

TEST(LongName, AssembledWhenThePiecesBelongToTheEntry) {
    const std::u16string name = u"A long file name with many words in it.bin";
    EXPECT_EQ(takeName(pieces(name, "ALONGF~1BIN"), "ALONGF~1BIN"),
              "A long file name with many words in it.bin");
    // Exactly 13 characters: no terminator.
    EXPECT_EQ(takeName(pieces(u"thirteen char", "THIRTE~1   "), "THIRTE~1   "), "thirteen char");
    // The emoji is a surrogate pair in UTF-16 and must come out as one 4-byte UTF-8 sequence.
    EXPECT_EQ(takeName(pieces(u"r\u00e9sum\u00e9 \U0001F600.docx", "RSUM~1  DOC"), "RSUM~1  DOC"),
              "r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80.docx");
    // A deleted entry lost its first byte, and so did its pieces.
    auto deleted = pieces(name, "ALONGF~1BIN");
    for (auto &piece : deleted)
        piece[0] = 0xE5;
    // The pieces are matched by checksum against the undeleted short name, so a 0xE5 first byte on
    // both still yields the name.
    EXPECT_EQ(takeName(deleted, "ALONGF~1BIN", true), "A long file name with many words in it.bin");
}

TEST(LongName, RefusedWhenThePiecesDoNotFit) {
    const std::u16string name = u"A long file name with many words in it.bin";
    // Refusals, in order: pieces whose checksum belongs to another short name, a gap in the
    // sequence, one piece with a foreign checksum, an unpaired surrogate, and a control character.
    // Each gives an empty string.
    EXPECT_EQ(takeName(pieces(name, "ALONGF~1BIN"), "OTHER~1 BIN"), "");
    auto list = pieces(name, "ALONGF~1BIN");
    list.erase(list.begin() + 1); // a piece missing
    EXPECT_EQ(takeName(list, "ALONGF~1BIN"), "");
    list = pieces(name, "ALONGF~1BIN");
    list[1][13] ^= 1; // a piece of another name
    EXPECT_EQ(takeName(list, "ALONGF~1BIN"), "");
    EXPECT_EQ(takeName(pieces(u"bad \xD800 half", "BADHAL~1   "), "BADHAL~1   "), "");
    EXPECT_EQ(takeName(pieces(u"tab\there", "TABHER~1   "), "TABHER~1   "), "");
    // Pieces are used once: a second take finds none.
    fat::LongName longName;
    const auto first = pieces(u"first.txt", "FIRST   TXT");
    for (const auto &piece : first)
        longName.add(piece.data());
    EXPECT_EQ(longName.take(shortEntry("FIRST   TXT").data()), "first.txt");
    // take consumes the pieces whether or not it returns a name.
    EXPECT_TRUE(longName.empty());
    EXPECT_EQ(longName.take(shortEntry("FIRST   TXT").data()), "");
}

TEST(Folders, DotNamesItsOwnCluster) {
    std::array<uint8_t, 64> folder{};
    auto dot = shortEntry(".          ", 0, 0x10);
    // The dot entry names cluster 70000 (high word 1, low 0x1170). The rest of the 64-byte folder
    // is zero.
    put16(&dot[20], 1), put16(&dot[26], 0x1170);
    std::memcpy(folder.data(), dot.data(), 32);
    EXPECT_TRUE(fat::dotNames(folder.data(), folder.size(), 70000));
    // With the high word set, the low word alone does not match.
    EXPECT_FALSE(fat::dotNames(folder.data(), folder.size(), 0x1170));
    // 16 bytes are less than one 32-byte entry.
    EXPECT_FALSE(fat::dotNames(folder.data(), 16, 70000));
    put16(&folder[20], 0); // a cleared high word still names the low word
    EXPECT_TRUE(fat::dotNames(folder.data(), folder.size(), 70000));
    // Without the folder attribute, the entry is not a dot entry.
    folder[11] = 0x20;
    EXPECT_FALSE(fat::dotNames(folder.data(), folder.size(), 70000));
    // A second '.' makes it "..", which does not count.
    folder[11] = 0x10, folder[1] = '.';
    EXPECT_FALSE(fat::dotNames(folder.data(), folder.size(), 70000));
}

TEST(Folders, HighWordCandidatesStayInTheData) {
    fat::BootSector boot;
    boot.fat32 = true;
    // The last data cluster is 200001 = 0x30D41, so 0x31170 = 201072 is left out.
    boot.clusterCount = 200000; // clusters 2 .. 200001
    // The third argument is the first high word tried. Candidates are low | h << 16 for h upward
    // from it while they stay in the data.
    EXPECT_EQ(fat::highWordCandidates(boot, 0x1170, 0),
              (std::vector<uint32_t>{0x1170, 0x11170, 0x21170}));
    EXPECT_EQ(fat::highWordCandidates(boot, 0x1170, 2), (std::vector<uint32_t>{0x21170}));
    EXPECT_TRUE(fat::highWordCandidates(boot, 0x1170, 4).empty());
    fat::DirEntry entry;
    entry.lowCluster = 0x1170;
    // A zero high word is suspect only when the volume has clusters above 0xFFFF. Nonzero high
    // words and small volumes are never flagged.
    EXPECT_TRUE(fat::mayHaveLostHighWord(boot, entry));
    entry.highCluster = 1;
    EXPECT_FALSE(fat::mayHaveLostHighWord(boot, entry));
    boot.clusterCount = 60000;
    entry.highCluster = 0;
    EXPECT_FALSE(fat::mayHaveLostHighWord(boot, entry));
}

TEST(Table, LoadsTheSecondCopyWhenTheFirstIsUnreadable) {
    const Sector s = fat32Boot();
    fat::BootSector boot;
    ASSERT_TRUE(fat::parseBootSector(s.data(), boot));
    std::vector<int64_t> asked;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(fat::loadTable(
        boot,
        [&](int64_t offset, int64_t, uint8_t *) {
            asked.push_back(offset);
            return offset != boot.fatOffset;
        },
        bytes));
    EXPECT_EQ(asked, (std::vector<int64_t>{boot.fatOffset, boot.fatOffset + boot.fatSize}));
    EXPECT_EQ(int64_t(bytes.size()), boot.usedFatBytes());
    // When every read fails, no copy can be loaded.
    EXPECT_FALSE(fat::loadTable(
        boot, [](int64_t, int64_t, uint8_t *) { return false; }, bytes));
}

// Reads every entry of a folder's bytes through the library, as a walk would.
int readFolder(const uint8_t *bytes, std::size_t size) {
    fat::LongName longName;
    int names = 0;
    // Stops at the first EndOfFolder entry or when fewer than 32 bytes remain. The decode calls
    // whose results are unused run the decoders over mutated bytes.
    for (std::size_t at = 0; at + fat::EntrySize <= size; at += fat::EntrySize) {
        const fat::DirEntry entry = fat::decodeEntry(bytes + at);
        if (entry.kind == fat::DirEntry::EndOfFolder)
            break;
        if (entry.kind == fat::DirEntry::Piece) {
            longName.add(bytes + at);
            continue;
        }
        if (entry.kind == fat::DirEntry::File) {
            const std::string name = longName.take(bytes + at);
            // Counts a file whose long name or short name is non-empty.
            names += !name.empty() || !fat::shortName(bytes + at).empty();
            fat::DosTime time;
            fat::decodeDosTime(entry.modifiedDate, entry.modifiedTime, 0, time);
        }
        // Any non-piece entry drops pending pieces, so they cannot attach to a later entry.
        longName.clear();
        fat::dotNames(bytes + at, size - at, entry.cluster());
    }
    return names;
}

// Puts `span` bytes from `from` of `original` back into `bytes` when it ends.
struct Restore {
    std::string &bytes;
    const std::string &original;
    int64_t from, span;
    // The destructor runs when the round ends, including on `continue`, so each round mutates a
    // fresh copy. Both referenced strings must outlive it.
    ~Restore() {
        bytes.replace(std::size_t(from), std::size_t(span), original, std::size_t(from),
                      std::size_t(span));
    }
};

// Random bytes changed in the boot sector, the FAT and the folders of real
// FAT16 and FAT32 images; every structure read from them stays in bounds.
TEST(Fuzz, MutatedSectorsOfRealImages) {
    QZR_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel");
    qzr::test::TempDir dir;
    // A fixed seed makes every run apply the same mutations.
    std::mt19937 random(26);
    for (int bits : {16, 32}) {
        const std::string path = dir.file("fat" + std::to_string(bits) + ".img");
        ASSERT_TRUE(qzr::test::makeFatImage(path, bits, qzr::test::sampleTree()));
        std::string bytes = qzr::test::readFile(path);
        const std::string image = bytes;
        fat::BootSector boot;
        ASSERT_TRUE(fat::parseBootSector(reinterpret_cast<const uint8_t *>(image.data()), boot));
        // FAT32 has no fixed root folder, so its first folders are read at the start of the data
        // area.
        const int64_t folders = boot.fat32 ? boot.dataOffset : boot.rootOffset;
        int names = 0, bootsParsed = 0;
        for (int round = 0; round < 3000; ++round) {
            // Each round makes 1 to 24 changes.
            const int changes = 1 + int(random() % 24);
            // The boot sector, the FAT, or the first folders.
            const int64_t from = round % 3 == 0 ? 0 : round % 3 == 1 ? boot.fatOffset : folders;
            const int64_t span = round % 3 == 0 ? 512 : round % 3 == 1 ? 4096 : 64 * 1024;
            for (int i = 0; i < changes; ++i)
                bytes[std::size_t(from + int64_t(random() % uint64_t(span)))] = char(random());
            const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
            // The next round starts from the image again.
            const Restore restore{bytes, image, from, span};
            fat::BootSector mutated;
            if (!fat::parseBootSector(data, mutated))
                continue;
            ++bootsParsed;
            std::vector<uint8_t> table;
            // Reads outside the image are refused, so only the library's own bounds handling is
            // tested.
            const fat::ReadAt read = [&](int64_t offset, int64_t size, uint8_t *into) {
                if (offset < 0 || size < 0 || offset + size > int64_t(bytes.size()))
                    return false;
                std::memcpy(into, data + offset, std::size_t(size));
                return true;
            };
            if (!fat::loadTable(mutated, read, table))
                continue;
            const fat::Table view(mutated, table.data(), table.size());
            const uint32_t root = mutated.fat32 ? mutated.rootCluster : 2;
            // The root chain is limited to 4096 clusters. Extents that run past the image are
            // skipped.
            for (const fat::Extent &extent : fat::chainExtents(view, mutated, root, 4096)) {
                const int64_t at = mutated.clusterOffset(extent.first);
                const int64_t length = int64_t(extent.count) * mutated.clusterSize;
                if (at + length <= int64_t(bytes.size()))
                    names += readFolder(data + at, std::size_t(length));
            }
            // FAT16 also has the fixed root folder, read when it lies inside the image.
            if (!mutated.fat32 && mutated.rootOffset + mutated.rootSize <= int64_t(bytes.size()))
                names += readFolder(data + mutated.rootOffset, std::size_t(mutated.rootSize));
        }
        // Some rounds must parse a boot sector and find names, or the loop tested nothing.
        EXPECT_GT(bootsParsed, 0);
        EXPECT_GT(names, 0);
    }
}

} // namespace
