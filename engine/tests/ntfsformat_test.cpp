// The NTFS format parser's run lists, boot sectors, file records and
// attribute lists, byte by byte.
#include <ntfsformat/ntfsformat.h>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

struct RunCase {
    const char *name;
    std::vector<uint8_t> list;
    bool ok;
    // The expected (cluster, count) pairs, with -1 as the cluster of a sparse run. They are
    // compared only when the list is accepted.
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

// Each run starts with a header byte: its low nibble is the width of the count field and its high
// nibble the width of the signed cluster delta. For example, 0x11 0x30 0x20 gives 0x30 clusters at
// 0x20, then 0x00 ends the list. 0xF0 is -16, so 0x40 becomes 0x30. A header with no delta field
// gives a sparse run that leaves the base cluster unchanged. 0xC0 lands on cluster 0 and 0xB0
// lands below it.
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
    // Multi-byte fields are little-endian. 131071 sectors of 512 bytes in 4096-byte clusters give
    // 16383 clusters, and the MFT at 4 and the mirror at 8191 both fall inside them.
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
    // A byte read as signed: -10 means 2^10 bytes rather than a count of clusters.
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
    // Integer division: 131071 * 512 / 4096 truncates 16383.875 to 16383.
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

// A boot sector with one field patched: `width` bytes of `value` at `offset`.
struct BootCase {
    const char *name;
    std::size_t offset;
    uint64_t value;
    int width;
    const char *reason; // why it is rejected
};

class BootSectorField : public testing::TestWithParam<BootCase> {};

TEST_P(BootSectorField, RejectedNamingTheField) {
    const BootCase &c = GetParam();
    auto sector = bootSector();
    // Patches are little-endian, like the sector's own fields.
    for (int i = 0; i < c.width; ++i)
        sector[c.offset + std::size_t(i)] = uint8_t(c.value >> (8 * i));
    ntfs::BootSector boot;
    std::string reason;
    EXPECT_FALSE(ntfs::parseBootSector(sector.data(), boot, &reason));
    // Reasons are compared word for word. 0xF8 is -8, giving 256-byte records. Two 4096-byte
    // clusters make an 8 KiB record. Cluster 16383 is one past the last cluster, 16382. The byte
    // 0xF0 is reported as the unsigned 240.
    EXPECT_EQ(reason, c.reason);
}

// The valid sector's volume has 131071 * 512 / 4096 = 16383 clusters.
INSTANTIATE_TEST_SUITE_P(
    BootSectors, BootSectorField,
    testing::Values(
        BootCase{"no_signature", 510, 0, 1, "no NTFS boot signature"},
        BootCase{"oem_not_ntfs", 3, 'X', 1, "no NTFS boot signature"},
        BootCase{"sector_size_3000", 11, 3000, 2,
                 "bytes per sector 3000: want a power of two from 256 to 4096"},
        BootCase{"sector_size_8192", 11, 8192, 2,
                 "bytes per sector 8192: want a power of two from 256 to 4096"},
        BootCase{"csize_0x03", 13, 3, 1, "sectors per cluster 3: not a power of two"},
        BootCase{"csize_0x00", 13, 0, 1, "sectors per cluster 0: not a power of two"},
        BootCase{"csize_0xF0", 13, 0xF0, 1, "sectors per cluster 240: not a power of two"},
        BootCase{"record_clusters_0", 64, 0, 1,
                 "clusters per file record 0: want a record of 512 to 4096 bytes, a power of two"},
        BootCase{"record_8_KiB", 64, 2, 1,
                 "clusters per file record 2: want a record of 512 to 4096 bytes, a power of two"},
        BootCase{"record_256_bytes", 64, 0xF8, 1,
                 "clusters per file record -8: want a record of 512 to 4096 bytes, a power of two"},
        BootCase{"total_sectors_0", 40, 0, 8, "total sectors 0: want 1 to 2^48"},
        BootCase{"total_sectors_2_to_49", 40, uint64_t(1) << 49, 8,
                 "total sectors 562949953421312: want 1 to 2^48"},
        BootCase{"mft_cluster_0", 48, 0, 8, "MFT cluster 0: outside the volume"},
        BootCase{"mft_past_the_end", 48, 16383, 8, "MFT cluster 16383: outside the volume"},
        BootCase{"mirror_past_the_end", 56, 16383, 8,
                 "MFT mirror cluster 16383: outside the volume"}),
    [](const testing::TestParamInfo<BootCase> &info) { return std::string(info.param.name); });

TEST(FileRecord, FixupsOfBothStrides) {
    // A 1024-byte record: update sequence at 0x30, number 0x0102, saved tails.
    std::array<uint8_t, 1024> record{};
    std::copy_n("FILE", 4, record.begin());
    // The update sequence is at 0x30 with 3 entries: the number, then one saved pair for each
    // 512-byte stride.
    record[4] = 0x30, record[6] = 3;
    record[0x30] = 0x02, record[0x31] = 0x01;
    record[0x32] = 0xAA, record[0x33] = 0xBB;
    record[0x34] = 0xCC, record[0x35] = 0xDD;
    record[510] = 0x02, record[511] = 0x01;
    record[1022] = 0x02, record[1023] = 0x01;
    auto copy = record;
    // Each stride's last two bytes must equal the number (0x02 0x01) and are replaced by that
    // stride's saved pair. So 510–511 become AA BB and 1022–1023 become CC DD.
    ASSERT_TRUE(ntfs::applyFixups(copy.data(), copy.size()));
    EXPECT_EQ(copy[510], 0xAA);
    EXPECT_EQ(copy[1023], 0xDD);
    // A torn second stride.
    record[1022] = 0x03;
    // One stride whose tail does not match the number is enough to refuse the whole record.
    EXPECT_FALSE(ntfs::applyFixups(record.data(), record.size()));
}

// The little-endian counterpart of the HFS+ test's putBe. It has no bounds check either.
void putLe(std::vector<uint8_t> &bytes, std::size_t offset, uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// A 1024-byte file record in the making: attributes appended, then sealed
// with its end marker and fix-ups.
class RecordBuilder {
public:
    // The header holds the record number (index) at 44 and the base record reference at 32. Base 0
    // marks a base record, and any other value marks an extension of that record.
    RecordBuilder(uint32_t index, uint64_t base)
        : m_bytes(1024, 0) {
        std::copy_n("FILE", 4, m_bytes.begin());
        putLe(m_bytes, 4, 0x30, 2), putLe(m_bytes, 6, 3, 2);   // update sequence: offset, count
        putLe(m_bytes, 20, 0x38, 2), putLe(m_bytes, 22, 1, 2); // first attribute, in use
        putLe(m_bytes, 28, 1024, 4), putLe(m_bytes, 32, base, 8), putLe(m_bytes, 44, index, 4);
    }
    RecordBuilder &fileName(const std::string &name) {
        // The FILE_NAME value: parent reference at 0, name length in characters at 64, namespace
        // at 65, then the name as UTF-16 from 66. Only ASCII names come out right, since each high
        // byte stays zero.
        std::vector<uint8_t> value(66 + 2 * name.size());
        value[0] = 5; // the root folder
        value[64] = uint8_t(name.size());
        value[65] = 1; // Win32
        for (std::size_t i = 0; i < name.size(); ++i)
            value[66 + 2 * i] = uint8_t(name[i]);
        return resident(ntfs::FileName, value);
    }
    // One run of `clusters` at `lcn` of the unnamed data, from `firstVcn`.
    RecordBuilder &data(int64_t firstVcn, int64_t lcn, int64_t clusters, int64_t size) {
        // A 64-byte non-resident header followed by the run list at 64. A run header of 0x21 means
        // a 1-byte count and a 2-byte cluster, and the zero-filled tail ends the list, so clusters
        // must stay below 256 and lcn below 65536.
        std::vector<uint8_t> attribute(72, 0);
        putLe(attribute, 0, ntfs::Data, 4), putLe(attribute, 4, attribute.size(), 4);
        attribute[8] = 1; // non-resident
        putLe(attribute, 16, uint64_t(firstVcn), 8);
        putLe(attribute, 24, uint64_t(firstVcn + clusters - 1), 8);
        putLe(attribute, 32, 64, 2); // the run list's offset
        putLe(attribute, 48, uint64_t(size), 8), putLe(attribute, 56, uint64_t(size), 8);
        attribute[64] = 0x21, attribute[65] = uint8_t(clusters);
        putLe(attribute, 66, uint64_t(lcn), 2);
        return append(attribute);
    }
    // Entries of (type, first VCN, record).
    RecordBuilder &attributeList(const std::vector<std::array<uint64_t, 3>> &entries) {
        std::vector<uint8_t> value;
        for (const auto &[type, vcn, record] : entries) {
            std::vector<uint8_t> entry(32, 0);
            // Each entry is 32 bytes: type, entry length 32, a name offset of 26 with no name, the
            // first VCN and the record reference.
            putLe(entry, 0, type, 4), putLe(entry, 4, 32, 2), entry[7] = 26;
            putLe(entry, 8, vcn, 8), putLe(entry, 16, record, 8);
            value.insert(value.end(), entry.begin(), entry.end());
        }
        return resident(ntfs::AttributeList, value);
    }
    // Call this once, after the last attribute. It writes the end marker, sets the used size to
    // cover it, then for each 512-byte stride saves the tail into the update array and replaces it
    // with 0x0101. applyFixups reverses those last steps.
    std::vector<uint8_t> seal() {
        putLe(m_bytes, m_end, ntfs::EndMarker, 4);
        putLe(m_bytes, 24, m_end + 8, 4);
        putLe(m_bytes, 0x30, 0x0101, 2);
        for (std::size_t stride = 1; stride <= 2; ++stride) {
            std::copy_n(&m_bytes[stride * 512 - 2], 2, &m_bytes[0x30 + 2 * stride]);
            putLe(m_bytes, stride * 512 - 2, 0x0101, 2);
        }
        return m_bytes;
    }

private:
    RecordBuilder &resident(uint32_t type, const std::vector<uint8_t> &value) {
        // The value follows a 24-byte header and is padded to a multiple of 8. For example, a
        // 74-byte FILE_NAME value gives 24 + 80 = 104 bytes.
        std::vector<uint8_t> attribute(24 + (value.size() + 7) / 8 * 8, 0);
        putLe(attribute, 0, type, 4), putLe(attribute, 4, attribute.size(), 4);
        putLe(attribute, 16, value.size(), 4), putLe(attribute, 20, 24, 2);
        std::copy(value.begin(), value.end(), attribute.begin() + 24);
        return append(attribute);
    }
    RecordBuilder &append(const std::vector<uint8_t> &attribute) {
        // Attributes are laid out back to back from m_end, in the order the builder methods are
        // called.
        std::copy(attribute.begin(), attribute.end(), m_bytes.begin() + long(m_end));
        m_end += attribute.size();
        return *this;
    }

    std::vector<uint8_t> m_bytes;
    // The next free byte. It starts at 0x38, just past the update array at 0x30 to 0x35, rounded
    // up to 8.
    std::size_t m_end = 0x38;
};

// The record number of the file's base record. Extension records must name it as their base.
constexpr uint64_t Base = 30;

// Records by number, counting how often each is read.
struct FakeMft {
    std::map<uint64_t, std::vector<uint8_t>> records;
    std::map<uint64_t, int> reads;

    // The first callback, reading by runs, always fails, so only the record lookup serves
    // extensions. Every lookup is counted, including ones for missing records.
    ntfs::ExtensionReader reader() {
        return {[](const std::vector<ntfs::Run> &, int64_t, std::string &) { return false; },
                [this](uint64_t number, std::vector<uint8_t> &bytes) {
                    ++reads[number];
                    const auto found = records.find(number);
                    if (found == records.end())
                        return false;
                    bytes = found->second;
                    return true;
                }};
    }
};

ntfs::FileRecord baseRecord(const std::vector<std::array<uint64_t, 3>> &entries) {
    // The base holds VCNs 0 to 9 at cluster 100. The size of 25 * 4096 bytes needs 25 clusters, so
    // the extensions must supply VCNs 10 to 24.
    const std::vector<uint8_t> bytes =
        RecordBuilder(Base, 0).attributeList(entries).data(0, 100, 10, 25 * 4096).seal();
    ntfs::FileRecord record;
    EXPECT_TRUE(ntfs::parseFileRecord(bytes.data(), bytes.size(), record));
    return record;
}

TEST(AttributeList, ExtentsInVcnOrderEachRecordReadOnce) {
    FakeMft mft;
    mft.records[40] = RecordBuilder(40, Base).fileName("split.bin").data(20, 300, 5, 0).seal();
    mft.records[41] = RecordBuilder(41, Base).data(10, 200, 10, 0).seal();
    // Listed out of VCN order, record 41 twice, and the base itself.
    ntfs::FileRecord record = baseRecord({{ntfs::FileName, 0, 40},
                                          {ntfs::Data, 0, Base},
                                          {ntfs::Data, 20, 40},
                                          {ntfs::Data, 10, 41},
                                          {ntfs::Data, 10, 41}});
    ASSERT_TRUE(ntfs::addExtensions(Base, record, mft.reader()));
    EXPECT_EQ(record.fileName, u"split.bin");
    EXPECT_EQ(record.parent, 5u);
    EXPECT_EQ(record.size, 25 * 4096);
    // Runs come out by VCN, not list order: 0–9 from the base at 100, 10–19 from record 41 at 200,
    // and 20–24 from record 40 at 300.
    EXPECT_EQ(record.runs, (std::vector<ntfs::Run>{{100, 10}, {200, 10}, {300, 5}}));
    // Record 41 is read once despite two entries, and the base entry is not read at all.
    EXPECT_EQ(mft.reads, (std::map<uint64_t, int>{{40, 1}, {41, 1}}));
}

TEST(AttributeList, DataEndsAtAGapInItsExtents) {
    FakeMft mft;
    mft.records[41] = RecordBuilder(41, Base).data(12, 200, 10, 0).seal();
    ntfs::FileRecord record = baseRecord({{ntfs::Data, 0, Base}, {ntfs::Data, 12, 41}});
    ASSERT_TRUE(ntfs::addExtensions(Base, record, mft.reader()));
    // The base ends at VCN 9 and the extension starts at VCN 12. VCNs 10 and 11 are missing, so
    // the runs stop after the base's run, yet the call still succeeds.
    EXPECT_EQ(record.runs, (std::vector<ntfs::Run>{{100, 10}}));
}

TEST(AttributeList, RejectsForeignUnreadableOrTooManyRecords) {
    FakeMft mft;
    // Its base reference is 77, not Base.
    mft.records[40] = RecordBuilder(40, 77).data(10, 300, 5, 0).seal(); // another file's
    ntfs::FileRecord foreign = baseRecord({{ntfs::Data, 0, Base}, {ntfs::Data, 10, 40}});
    EXPECT_FALSE(ntfs::addExtensions(Base, foreign, mft.reader()));
    ntfs::FileRecord missing = baseRecord({{ntfs::Data, 0, Base}, {ntfs::Data, 10, 99}});
    // Record 99 is not in the map, so the read fails and so does the call.
    EXPECT_FALSE(ntfs::addExtensions(Base, missing, mft.reader()));
    // More records than any file spreads over: refused before any is read.
    ntfs::FileRecord many = baseRecord({});
    for (uint64_t i = 0; i <= ntfs::MaxExtensionRecords; ++i)
        many.attributeList.push_back({ntfs::Data, 0, int64_t(i), 1000 + i});
    // Reads counted by the two calls above are cleared, so the check below sees only this call.
    mft.reads.clear();
    EXPECT_FALSE(ntfs::addExtensions(Base, many, mft.reader()));
    EXPECT_TRUE(mft.reads.empty());
}

} // namespace
