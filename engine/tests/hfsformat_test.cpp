// The HFS+ format library on the HFS+ fixture volume: the header checks, node
// record tables, catalogue records, the bounded leaf walk, fork extents, and
// real nodes mutated at random.
#include <hfsformat/hfsformat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The fixture's allocation block size. CatalogStart and the fuzz areas are counted in it.
constexpr int64_t BlockSize = 4096;
// Node 0 of the catalogue B-tree starts at this offset and is its header node, which
// BTreeHeaderCheck patches. Leaf n lies at CatalogStart + n * 4096.
constexpr int64_t CatalogStart = 186 * BlockSize; // the catalogue's one extent
constexpr uint32_t CatalogLeaf = 1;               // its only leaf, also its root

// fixture() checks the length it read against this, so a missing or replaced file fails the test
// instead of being parsed as other bytes.
constexpr std::size_t FixtureSize = 4153344;

// The fixture's bytes; zeros (and a failure) when it cannot be read.
std::string fixture() {
    // If the open fails, the stream yields nothing and bytes comes out empty, which the size check
    // below catches.
    std::ifstream in(QZR_FIXTURES "/hfsplus.raw", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() == FixtureSize)
        return bytes;
    // ADD_FAILURE marks the test failed but lets it go on. The zero-filled image keeps every
    // offset the tests use in range.
    ADD_FAILURE() << "tests/fixtures/hfsplus.raw missing or changed";
    return std::string(FixtureSize, '\0');
}

// Adapts the image into the library's read callback. The lambda holds the string by reference, so
// the image must outlive every Volume or chain given the callback, and later patches to it are
// seen by later reads.
hfs::ReadFn reader(const std::string &image) {
    return [&image](int64_t offset, uint8_t *buffer, std::size_t length) {
        // The sign check comes first, so the unsigned sum cannot turn a negative offset into a
        // valid one. For example, offset 4153340 with length 8 ends at 4153348, past 4153344, and
        // the read returns false.
        if (offset < 0 || uint64_t(offset) + length > image.size())
            return false;
        std::memcpy(buffer, image.data() + offset, length);
        return true;
    };
}

// Writes the low `width` bytes of value, most significant first, as HFS+ stores numbers. For
// example, 0x1234 with width 2 puts 0x12 at `at` and 0x34 at `at` + 1. The caller keeps the range
// inside bytes.
void putBe(std::string &bytes, std::size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + i] = char(value >> (8 * (width - 1 - i)));
}

// A raw pointer for the parsers that take memory rather than a read callback. The offset is not
// checked.
const uint8_t *at(const std::string &image, int64_t offset) {
    return reinterpret_cast<const uint8_t *>(image.data() + offset);
}

// A field of a header set to a value: whether the header parses, and
// whether the whole volume opens.
struct FieldCase {
    const char *name;
    // Relative to the start of the header being patched, which is hfs::VolumeHeaderOffset or
    // CatalogStart.
    std::size_t offset; // in the header
    uint64_t value;
    int width;
    // The expected result of parsing that one header alone.
    bool parses;
    // The expected result of Volume::open on the whole patched image. It can be false while parses
    // is true, when a well-formed header points outside the volume.
    bool opens;
};

// gtest builds each test's name from this, so case names must be unique and use only letters,
// digits and underscores.
std::string fieldName(const testing::TestParamInfo<FieldCase> &info) {
    return info.param.name;
}

// The fixture with the case's field of the header at `header` set.
std::string patched(int64_t header, const FieldCase &c) {
    std::string image = fixture();
    putBe(image, std::size_t(header) + c.offset, c.value, c.width);
    hfs::Volume volume(reader(image));
    // The open check runs for every case as a side effect, before the caller parses the header on
    // its own.
    EXPECT_EQ(volume.open(), c.opens);
    return image;
}

class VolumeHeaderCheck : public testing::TestWithParam<FieldCase> {};

TEST_P(VolumeHeaderCheck, AcceptsOrNamesTheField) {
    const FieldCase &c = GetParam();
    const std::string image = patched(hfs::VolumeHeaderOffset, c);
    hfs::VolumeHeader header;
    std::string reason;
    EXPECT_EQ(hfs::parseVolumeHeader(at(image, hfs::VolumeHeaderOffset), header, &reason), c.parses)
        << reason;
    // A rejection must come with a reason and an acceptance must leave the reason empty.
    EXPECT_EQ(reason.empty(), c.parses);
}

// The fixture's volume has 1014 blocks of 4096 bytes.
INSTANTIATE_TEST_SUITE_P(
    Fields, VolumeHeaderCheck,
    testing::Values(FieldCase{"hfs_plus_version_4", 0, 0x482B0004, 4, true, true},
                    FieldCase{"hfsx_version_5", 0, 0x48580005, 4, true, true},
                    FieldCase{"hfs_plus_version_5", 0, 0x482B0005, 4, false, false},
                    FieldCase{"hfsx_version_4", 0, 0x48580004, 4, false, false},
                    FieldCase{"no_signature", 0, 0, 4, false, false},
                    FieldCase{"block_size_0", 40, 0, 4, false, false},
                    FieldCase{"block_size_256", 40, 256, 4, false, false},
                    FieldCase{"block_size_3072", 40, 3072, 4, false, false},
                    FieldCase{"block_size_2_gib", 40, 0x80000000, 4, false, false},
                    FieldCase{"no_blocks", 44, 0, 4, false, false},
                    FieldCase{"free_equals_total", 48, 1014, 4, true, true},
                    FieldCase{"free_above_total", 48, 1015, 4, false, false},
                    FieldCase{"empty_catalogue", 272, 0, 8, false, false},
                    FieldCase{"catalogue_extent_beyond_the_volume", 272 + 16, 1010, 4, true,
                              false}),
    fieldName);

class BTreeHeaderCheck : public testing::TestWithParam<FieldCase> {};

TEST_P(BTreeHeaderCheck, AcceptsOrNamesTheField) {
    const FieldCase &c = GetParam();
    // The same patch applied to the catalogue's header node. Its field offsets count from the
    // node's first byte, so node kind is at 8, node size at 32, total nodes at 36 and free nodes
    // at 40.
    const std::string image = patched(CatalogStart, c);
    hfs::BTreeHeader header;
    std::string reason;
    // The buffer size is passed as 4096 whatever the patched node-size field says, so
    // node_size_512 is judged on its field alone.
    EXPECT_EQ(hfs::parseBTreeHeader(at(image, CatalogStart), 4096, header, &reason), c.parses)
        << reason;
}

// free_above_total uses 9. With LeafWalk's link 8 being out of range, that fits a tree of 8 nodes.
INSTANTIATE_TEST_SUITE_P(Fields, BTreeHeaderCheck,
                         testing::Values(FieldCase{"as_written", 32, 4096, 2, true, true},
                                         FieldCase{"node_size_512", 32, 512, 2, true, true},
                                         FieldCase{"node_size_0", 32, 0, 2, false, false},
                                         FieldCase{"node_size_256", 32, 256, 2, false, false},
                                         FieldCase{"node_size_1536", 32, 1536, 2, false, false},
                                         FieldCase{"no_nodes", 36, 0, 4, false, false},
                                         FieldCase{"free_above_total", 40, 9, 4, false, false},
                                         FieldCase{"not_a_header_node", 8, 0xFF, 1, false, false}),
                         fieldName);

struct TableCase {
    const char *name;
    // Record starts as read from the table at the node's tail. The last entry is where free space
    // begins, so n + 1 entries describe n records.
    std::vector<uint16_t> offsets; // records, then the free space
    bool ok;
};

class NodeTable : public testing::TestWithParam<TableCase> {};

TEST_P(NodeTable, GivesTheRecordsOrRejectsTheTable) {
    const TableCase &c = GetParam();
    std::string node(512, '\0');
    // The record count goes into the node descriptor at byte 10 and is one less than the number of
    // entries.
    putBe(node, 10, c.offsets.size() - 1, 2);
    // Entry i is written at node.size() - 2(i + 1), backwards from the end. With 260 entries only
    // 256 fit in 512 bytes, so the loop stops there while the count still claims 259.
    for (std::size_t i = 0; i < c.offsets.size() && 2 * (i + 1) <= node.size(); ++i)
        putBe(node, node.size() - 2 * (i + 1), c.offsets[i], 2);
    std::vector<hfs::Record> records;
    ASSERT_EQ(hfs::nodeRecords(at(node, 0), node.size(), records), c.ok);
    if (!c.ok)
        return;
    // Each record runs up to the next entry. For example, {14, 40, 60} gives records at 14 of
    // length 26 and at 40 of length 20.
    ASSERT_EQ(records.size(), c.offsets.size() - 1);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].offset, c.offsets[i]);
        EXPECT_EQ(records[i].length, std::size_t(c.offsets[i + 1] - c.offsets[i]));
    }
}

// 14 is the first byte after the 14-byte node descriptor, so 10 lies inside it. In into_the_table,
// three entries occupy bytes 506 to 511, so a record ending at 508 overlaps them.
INSTANTIATE_TEST_SUITE_P(
    Tables, NodeTable,
    testing::Values(TableCase{"two_records", {14, 40, 60}, true}, TableCase{"empty", {14}, true},
                    TableCase{"in_the_descriptor", {10, 40, 60}, false},
                    TableCase{"backwards", {40, 14, 60}, false},
                    TableCase{"empty_record", {14, 14, 60}, false},
                    TableCase{"into_the_table", {14, 40, 508}, false},
                    TableCase{"table_larger_than_the_node", std::vector<uint16_t>(260, 14), false}),
    [](const testing::TestParamInfo<TableCase> &info) { return std::string(info.param.name); });

// The records of the catalogue's leaf: folder and file records with their
// fields where the format puts them (the size of passwords.txt 88 bytes after
// the record type), thread records skipped.
TEST(Catalog, FolderAndFileRecordsOfTheFixture) {
    const std::string image = fixture();
    hfs::Volume volume(reader(image));
    std::string reason;
    ASSERT_TRUE(volume.open(&reason)) << reason;
    // The chain walks the catalogue's leaves by their forward links. next() fills node until the
    // walk stops, and end() then tells why it stopped.
    hfs::LeafChain chain(volume.catalog());
    hfs::Node node;
    std::map<std::u16string, hfs::CatalogRecord> byName;
    std::map<std::u16string, int64_t> where;
    while (chain.next(node)) {
        for (const hfs::Record &bytes : node.records) {
            hfs::CatalogRecord record;
            if (hfs::parseCatalogRecord(bytes.bytes, bytes.length, record)) {
                // The map keeps the last record seen for each name. The line below turns the node
                // number and the in-node offset into a volume byte offset through the catalogue
                // fork's extents.
                byName[record.name] = record;
                where[record.name] = volume.catalog().volumeOffset(node.number, bytes.offset);
            }
        }
    }
    // Complete means the last leaf's link ended the chain normally, rather than the chain stopping
    // at a bad link.
    EXPECT_EQ(chain.end(), hfs::LeafChain::Complete);
    ASSERT_TRUE(byName.count(u"passwords.txt"));
    const hfs::CatalogRecord &passwords = byName[u"passwords.txt"];
    EXPECT_EQ(passwords.type, hfs::FileRecord);
    EXPECT_EQ(passwords.id, 20u);
    EXPECT_EQ(passwords.parent, uint32_t(hfs::RootFolderId));
    EXPECT_EQ(passwords.dataFork.logicalSize, 116u);
    // unixTime counts from the 1904 HFS+ epoch. As the check further down shows, 0 maps to
    // -2082844800, the seconds from 1904 to 1970.
    EXPECT_EQ(hfs::unixTime(passwords.createDate), 1642144782);
    EXPECT_EQ(hfs::unixTime(passwords.contentModDate), 1642144782);
    EXPECT_EQ(byName[u"a_directory"].type, hfs::FolderRecord);
    EXPECT_EQ(byName[u"a_directory"].id, 18u);
    EXPECT_EQ(byName[u"another_file"].parent, 18u);
    EXPECT_EQ(byName[u"a_link"].dataFork.logicalSize, 24u); // the target's path
    EXPECT_EQ(hfs::unixTime(0), -2082844800);

    // Its data through the record's place, as a recovery finds it.
    int64_t size = 0;
    std::vector<hfs::ByteRun> runs;
    // The record is read back from the volume at its byte position alone, with no Volume. The call
    // returns the logical size and the data's byte runs.
    ASSERT_TRUE(hfs::hfsFileExtents(reader(image), where[u"passwords.txt"], size, runs, &reason))
        << reason;
    ASSERT_EQ(size, 116);
    ASSERT_EQ(runs.size(), 1u);
    // The run is trimmed to the 116-byte logical size, not the whole block.
    EXPECT_EQ(runs[0].length, 116);
    EXPECT_EQ(image.substr(std::size_t(runs[0].offset), 19), "place,user,password");
    // A position two bytes inside the record is refused, and so is a folder record's position.
    EXPECT_FALSE(hfs::hfsFileExtents(reader(image), where[u"passwords.txt"] + 2, size, runs));
    EXPECT_FALSE(hfs::hfsFileExtents(reader(image), where[u"a_directory"], size, runs));
}

struct NameCase {
    const char *name;
    // The name as the catalogue stores it, in UTF-16. shown is the expected UTF-8.
    std::u16string stored;
    std::string shown;
};

class DisplayName : public testing::TestWithParam<NameCase> {};

TEST_P(DisplayName, IsTheNameMacOsShows) {
    // The cases show these rules: '/' becomes ':', decomposed accents are kept as stored, NULs
    // become '^', a surrogate pair becomes one 4-byte UTF-8 character, and a lone surrogate
    // becomes U+FFFD.
    EXPECT_EQ(hfs::displayName(GetParam().stored), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DisplayName,
    testing::Values(NameCase{"ascii", u"notes.txt", "notes.txt"},
                    NameCase{"slash_is_a_colon", u"12/30 plan", "12:30 plan"},
                    NameCase{"decomposed_accent", u"cafe\u0301", "cafe\xCC\x81"},
                    NameCase{"private_folder", std::u16string(4, u'\0') + u"HFS+ Private Data",
                             "^^^^HFS+ Private Data"},
                    NameCase{"surrogate_pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
                    NameCase{"lone_surrogate",
                             {u'a', char16_t(0xD800), u'b'},
                             "a\xEF\xBF\xBD"
                             "b"}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

struct ChainCase {
    const char *name;
    // Written over the first four bytes of the leaf's node descriptor, its forward link.
    uint32_t forward; // of the only leaf
    hfs::LeafChain::End end;
};

class LeafWalk : public testing::TestWithParam<ChainCase> {};

// The walk visits each leaf once and ends at a bad link.
TEST_P(LeafWalk, EndsAtTheBrokenLink) {
    const ChainCase &c = GetParam();
    std::string image = fixture();
    // Node CatalogLeaf starts at CatalogStart + 1 * 4096, and its link field is at the node's
    // first byte.
    putBe(image, std::size_t(CatalogStart + CatalogLeaf * 4096), c.forward, 4);
    hfs::Volume volume(reader(image));
    ASSERT_TRUE(volume.open());
    hfs::LeafChain chain(volume.catalog());
    hfs::Node node;
    int nodes = 0;
    while (chain.next(node))
        ++nodes;
    // In every case the chain yields the one leaf and then stops at its link, so nothing past a
    // bad link is returned.
    EXPECT_EQ(nodes, 1);
    EXPECT_EQ(chain.end(), c.end);
}

// Node 8 is one past the tree's last node. 0xFFFFFFFF is likewise reported as out of range. Node 5
// lies inside the tree but does not hold a leaf.
INSTANTIATE_TEST_SUITE_P(
    Links, LeafWalk,
    testing::Values(ChainCase{"end", 0, hfs::LeafChain::Complete},
                    ChainCase{"to_itself", CatalogLeaf, hfs::LeafChain::Loop},
                    ChainCase{"beyond_the_tree", 8, hfs::LeafChain::OutOfRange},
                    ChainCase{"far_beyond", 0xFFFFFFFF, hfs::LeafChain::OutOfRange},
                    ChainCase{"to_a_free_node", 5, hfs::LeafChain::NotLeaf}),
    [](const testing::TestParamInfo<ChainCase> &info) { return std::string(info.param.name); });

// Fork offsets map through the extents in order, and extents outside the
// volume are refused.
TEST(Fork, MapsThroughItsExtents) {
    // The arguments are logical size, block size and the volume's block count. 10000 bytes need
    // ceil(10000 / 4096) = 3 blocks.
    hfs::Fork fork(10000, 4096, 100);
    // Extents are (start block, block count). The zero extent ends the list, so {7, 1} after it is
    // ignored and the fork has 1 + 2 = 3 blocks.
    ASSERT_TRUE(fork.append({{{10, 1}, {50, 2}, {0, 0}, {7, 1}}}));
    EXPECT_EQ(fork.blocks(), 3u);
    EXPECT_TRUE(fork.complete());
    EXPECT_EQ(fork.volumeOffset(0), 10 * 4096);
    // Fork byte 4101 falls in fork block 1, the first block of the extent at 50, so it maps to 50
    // * 4096 + 5.
    EXPECT_EQ(fork.volumeOffset(4096 + 5), 50 * 4096 + 5);
    EXPECT_EQ(fork.volumeOffset(3 * 4096), -1);
    // Volume block 51 is the second block of the extent at 50, which is fork block 2.
    EXPECT_EQ(fork.forkOffset(51 * 4096 + 1), 2 * 4096 + 1);
    EXPECT_EQ(fork.forkOffset(7 * 4096), -1); // after the first empty extent
    // The last run is cut to the logical size: 10000 - 4096 = 5904 bytes, although its extent
    // spans 8192.
    EXPECT_EQ(fork.runs(),
              (std::vector<hfs::ByteRun>{{10 * 4096, 4096}, {50 * 4096, 10000 - 4096}}));

    // 9 * 4096 bytes need 9 blocks. Eight one-block extents give only 8, so the fork stays
    // incomplete.
    hfs::Fork partial(9 * 4096, 4096, 100);
    ASSERT_TRUE(partial.append({{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}}));
    EXPECT_FALSE(partial.complete());
    // Blocks 99 and 100 in a 100-block volume (blocks 0 to 99) are refused, and the fork keeps its
    // 8 blocks.
    EXPECT_FALSE(partial.append({{{99, 2}}}));
    EXPECT_EQ(partial.blocks(), 8u);
    EXPECT_TRUE(partial.append({{{99, 1}}}));
    EXPECT_TRUE(partial.complete());
}

// Random bytes of the volume header and of every catalogue node changed:
// opening, walking and reading records end normally every time
// (AddressSanitizer watches every read).
TEST(Fuzz, MutatedRealNodes) {
    std::string image = fixture();
    ASSERT_FALSE(image.empty());
    // Each round's changes are undone from this copy, so every round mutates the clean fixture.
    const std::string original = image;
    // A fixed seed makes every run change the same bytes.
    std::mt19937 random(27);
    // The areas are taken in turn, one per round. The header area is 512 bytes and the catalogue
    // area is 8 nodes.
    const std::vector<std::pair<int64_t, int64_t>> areas = {
        {hfs::VolumeHeaderOffset, hfs::VolumeHeaderOffset + 512},
        {CatalogStart, CatalogStart + 8 * 4096},
        {2 * BlockSize, 3 * BlockSize}}; // the extents-overflow header node
    int walked = 0;
    for (int round = 0; round < 3000; ++round) {
        const auto &[from, to] = areas[std::size_t(round) % areas.size()];
        // Mostly a few bytes of one node, so that the rest still parses.
        const int64_t node = from + int64_t(random() % uint64_t((to - from + 4095) / 4096)) * 4096;
        // The end is clipped to the area, so only the header's 512 bytes change there.
        const int64_t end = std::min(to, node + 4096);
        std::vector<int64_t> changed;
        // Between 1 and 16 bytes change per round. Positions are remembered for the restore, and a
        // position picked twice is harmless because the restore copies from original.
        for (int i = 0, n = 1 + int(random() % 16); i < n; ++i) {
            changed.push_back(node + int64_t(random() % uint64_t(end - node)));
            image[std::size_t(changed.back())] = char(random());
        }
        hfs::Volume volume(reader(image));
        if (volume.open()) {
            hfs::LeafChain chain(volume.catalog());
            hfs::Node leaf;
            while (chain.next(leaf)) {
                ++walked;
                for (const hfs::Record &bytes : leaf.records) {
                    hfs::CatalogRecord record;
                    if (!hfs::parseCatalogRecord(bytes.bytes, bytes.length, record) ||
                        record.type != hfs::FileRecord)
                        continue;
                    int64_t size = 0;
                    std::vector<hfs::ByteRun> runs;
                    // The result is ignored. What matters is that the call returns without reading
                    // outside the image.
                    hfs::hfsFileExtents(reader(image),
                                        volume.catalog().volumeOffset(leaf.number, bytes.offset),
                                        size, runs);
                }
            }
        }
        for (int64_t offset : changed)
            image[std::size_t(offset)] = original[std::size_t(offset)];
    }
    // More than 100 walked leaves shows that many mutated images still open and walk, so the loop
    // really exercises the parsers.
    EXPECT_GT(walked, 100);
}

} // namespace
