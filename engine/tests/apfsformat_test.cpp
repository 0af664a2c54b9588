// The APFS format library on the APFS fixture and on copies of its blocks
// changed in memory: checkpoint choice, object maps at a transaction, the
// bounded tree walk, the records, and random damage under the sanitizers.
#include <apfsformat/apfsformat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Every block number in these tests maps to byte n × Block of the image.
constexpr std::size_t Block = 4096;

// The fixture: checkpoints of transactions 1-4 at blocks 2, 4, 6 and 8;
// the container's object map of transaction 4 at 108 (its leaf at 109),
// mapping the volume 1026 to its superblock at 107; the volume's tree is one
// root leaf at 101.
class Image {
public:
    Image()
        : m_bytes(fixture()) {}
    // An unreadable APFS_FIXTURE produces an empty vector, so this check fails and the test stops
    // instead of indexing past the end.
    bool loaded() const { return m_bytes.size() > 200 * Block; }
    uint8_t *block(uint64_t n) { return m_bytes.data() + n * Block; }
    // Writes the block's checksum little-endian into its first 8 bytes. This lets a changed block
    // pass the checksum test, so the parsers judge its content rather than reject it outright.
    void reseal(uint64_t n) {
        const uint64_t sum = apfs::checksum(block(n), Block);
        for (int i = 0; i < 8; ++i)
            block(n)[i] = uint8_t(sum >> (8 * i));
    }
    apfs::BlockReader reader() {
        // Block numbers at or past the image's end report failure instead of reading out of
        // bounds, which the tree-walk and fuzz tests rely on.
        return [this](uint64_t n, std::vector<uint8_t> &out) {
            if (n >= m_bytes.size() / Block)
                return false;
            out.assign(block(n), block(n) + Block);
            return true;
        };
    }
    apfs::ContainerSuperblock first() {
        apfs::ContainerSuperblock superblock;
        EXPECT_TRUE(apfs::parseContainerSuperblock(block(0), Block, superblock));
        return superblock;
    }
    std::size_t blocks() const { return m_bytes.size() / Block; }

private:
    // The file is read once per process. Each Image copies it, so changes made by one test never
    // reach another.
    static const std::vector<uint8_t> &fixture() {
        static const std::vector<uint8_t> bytes = [] {
            std::ifstream in(APFS_FIXTURE, std::ios::binary);
            return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
        }();
        return bytes;
    }

    std::vector<uint8_t> m_bytes;
};

void put64(uint8_t *p, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

std::vector<uint64_t> xids(Image &image) {
    std::vector<uint64_t> found;
    for (const apfs::Checkpoint &checkpoint : apfs::checkpoints(image.first(), image.reader()))
        found.push_back(checkpoint.superblock.xid);
    return found;
}

// Each row starts from a fresh image and changes it in one way. Rows that are not resealed fail by
// checksum; resealed rows must be refused for their content.
TEST(ApfsCheckpoints, ValidOnesOfTheDescriptorAreaEachTransactionOnceNewestFirst) {
    const struct {
        const char *name;
        void (*change)(Image &);
        std::vector<uint64_t> xids;
    } rows[] = {
        {"as made", [](Image &) {}, {4, 3, 2, 1}},
        {"torn newest", [](Image &image) { put64(image.block(8) + 160, 91); }, {3, 2, 1}},
        {"a checkpoint map in its place",
         [](Image &image) {
             // Byte 24 of the transaction-3 superblock is rewritten and the block resealed, so
             // only its content can exclude it.
             image.block(6)[24] = 0x0C;
             image.reseal(6);
         },
         {4, 2, 1}},
        {"another container's superblock",
         [](Image &image) {
             // With the checksum made valid again, the only reason left to drop transaction 3 is
             // the mismatched identifier.
             image.block(6)[72] ^= 0xFF; // the container identifier
             image.reseal(6);
         },
         {4, 2, 1}},
        {"transaction 4 twice",
         [](Image &image) { std::copy(image.block(8), image.block(9), image.block(2)); },
         {4, 3, 2}},
        {"area beyond the container",
         [](Image &image) {
             // Rewrites the 8-byte field at byte 112 of the container superblock to 2^20 and
             // reseals it. The row's name calls this moving the area outside the container, and
             // then no checkpoint may be returned.
             put64(image.block(0) + 112, 1 << 20);
             image.reseal(0);
         },
         {}},
        {"area as a tree",
         [](Image &image) {
             // Setting the top bit of byte 107 is the change the row names as turning the area
             // into a tree. Every checkpoint must then be refused.
             image.block(0)[107] |= 0x80;
             image.reseal(0);
         },
         {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Image image;
        ASSERT_TRUE(image.loaded());
        row.change(image);
        EXPECT_EQ(xids(image), row.xids);
    }
}

TEST(ApfsContainerSuperblock, RefusesBlockSizesOutOfRange) {
    // The little-endian 32-bit field at bytes 36–39 is overwritten, and block 0 is parsed without
    // a reseal. Zero, 2048, 6144 and 131072 must each be refused.
    for (uint32_t size : {0u, 2048u, 6144u, 131072u}) {
        Image image;
        ASSERT_TRUE(image.loaded());
        for (int i = 0; i < 4; ++i)
            image.block(0)[36 + i] = uint8_t(size >> (8 * i));
        apfs::ContainerSuperblock superblock;
        EXPECT_FALSE(apfs::parseContainerSuperblock(image.block(0), Block, superblock)) << size;
    }
}

// The container's object map holds the volume of transaction 4; an entry
// of a later transaction stays hidden from a lookup at 4.
TEST(ApfsObjectMap, NewestMappingNotNewerThanTheTransaction) {
    Image image;
    ASSERT_TRUE(image.loaded());
    apfs::ObjectMap omap;
    // The map at block 108 is read as of transaction 4, and the one at block 105 as of transaction
    // 3. Each gives a different superblock block for volume 1026. An unknown id gives 0.
    ASSERT_TRUE(omap.load(image.reader(), 108, 4));
    EXPECT_EQ(omap.lookup(1026), 107u);
    ASSERT_TRUE(omap.load(image.reader(), 105, 3));
    EXPECT_EQ(omap.lookup(1026), 104u);
    EXPECT_EQ(omap.lookup(9999), 0u);
    // A second entry for 1026 at transaction 5, in the leaf's free slot.
    uint8_t *leaf = image.block(109);
    // The key area starts after the 56-byte node header and the table of contents. The 2-byte
    // table length is at byte 42.
    const std::size_t keys = 56 + apfs::le16(leaf + 42);
    // The second 4-byte table-of-contents slot points to a key 16 bytes into the key area and a
    // value 32 bytes before the value area's end. The value area ends 40 bytes before the end of
    // the block.
    leaf[60] = 16, leaf[61] = 0, leaf[62] = 32, leaf[63] = 0;
    put64(leaf + keys + 16, 1026);
    put64(leaf + keys + 24, 5);
    // The physical block 500 goes 8 bytes into the 32-byte value, and byte 36 raises the node's
    // key count to 2.
    put64(leaf + Block - 40 - 32 + 8, 500);
    leaf[36] = 2;
    image.reseal(109);
    ASSERT_TRUE(omap.load(image.reader(), 108, 4));
    EXPECT_EQ(omap.lookup(1026), 107u);
    // The same map read as of transaction 5 now sees the added entry, while the read at 4 above
    // still returns 107.
    ASSERT_TRUE(omap.load(image.reader(), 108, 5));
    EXPECT_EQ(omap.lookup(1026), 500u);
    // Damaged: the map object's checksum no longer holds.
    image.block(108)[100] ^= 1;
    EXPECT_FALSE(omap.load(image.reader(), 108, 4));
}

// An index node whose child is itself, or no node at all, is read once.
TEST(ApfsTreeWalk, ReadsEachNodeOnceAndOnlyNodes) {
    // The three children to test are the node itself, the object-map object at block 108, and a
    // block number far past the image's end, which the reader refuses.
    for (uint64_t child : {109u, 108u, 1u << 30}) {
        SCOPED_TRACE(child);
        Image image;
        ASSERT_TRUE(image.loaded());
        uint8_t *node = image.block(109);
        node[32] = apfs::Node::FlagRoot | apfs::Node::FlagFixed; // no longer a leaf
        node[34] = 1;                                            // level 1
        // Byte 58 holds the first entry's value offset, counted back from the value area's end.
        // The child's block number is written there.
        put64(node + Block - 40 - apfs::le16(node + 58), child);
        image.reseal(109);
        int leaves = 0;
        const apfs::TreeVisitor visitor{nullptr, [&](const apfs::Entry &) { ++leaves; }};
        // walkTree must return 1, meaning only the root was read. No leaf visit may follow,
        // whether the child loops back, is not a node of this subtype, or cannot be read.
        EXPECT_EQ(apfs::walkTree(image.reader(), 109, apfs::SubtypeObjectMap, nullptr, visitor), 1);
        EXPECT_EQ(leaves, 0);
    }
}

TEST(ApfsNode, RefusesATableOfContentsBeyondTheBlock) {
    Image image;
    ASSERT_TRUE(image.loaded());
    apfs::Node node;
    ASSERT_TRUE(apfs::parseNode(image.block(101), Block, node));
    EXPECT_EQ(node.entries.size(), 41u);
    // A table length of 0xFFFF reaches past the 4096-byte block, so the node must be refused.
    image.block(101)[42] = 0xFF, image.block(101)[43] = 0xFF; // table length
    EXPECT_FALSE(apfs::parseNode(image.block(101), Block, node));
}

// passwords.txt (object 18): its inode, its folder entry and its extent.
TEST(ApfsRecords, OfAFileInTheFixture) {
    Image image;
    ASSERT_TRUE(image.loaded());
    apfs::Node node;
    ASSERT_TRUE(apfs::parseNode(image.block(101), Block, node));
    apfs::Inode inode;
    apfs::DirectoryRecord entry;
    apfs::FileExtent extent;
    bool haveInode = false, haveEntry = false, haveExtent = false;
    // Every entry goes through all three parsers, and each keeps the result whose id is 18. The
    // assertion below needs one inode, one folder entry and one extent.
    for (const apfs::Entry &e : node.entries) {
        apfs::RecordHeader header;
        ASSERT_TRUE(apfs::recordHeader(e, header));
        apfs::Inode i;
        apfs::DirectoryRecord d;
        apfs::FileExtent x;
        if (header.oid == 18 && apfs::parseInode(e, i))
            inode = i, haveInode = true;
        if (apfs::parseDirectoryRecord(e, d) && d.id == 18)
            entry = d, haveEntry = true;
        if (apfs::parseFileExtent(e, x) && x.stream == 18)
            extent = x, haveExtent = true;
    }
    ASSERT_TRUE(haveInode && haveEntry && haveExtent);
    EXPECT_EQ(inode.name, "passwords.txt");
    EXPECT_EQ(inode.size, 116);
    EXPECT_EQ(inode.parent, 2u);
    EXPECT_EQ(inode.stream, 18u);
    EXPECT_TRUE(inode.isRegular());
    EXPECT_EQ(entry.name, "passwords.txt");
    EXPECT_EQ(entry.parent, 2u);
    EXPECT_EQ(extent.block, 95u);
    EXPECT_EQ(extent.logical, 0u);
    EXPECT_EQ(extent.length, Block);
}

// Random damage to the metadata blocks, half of it resealed so that the
// parsers take it in: every step runs to its end within the image.
TEST(ApfsFuzz, DamagedMetadataIsSurvived) {
    // The fixed seed makes every round repeat exactly, so a failure can be reproduced.
    std::mt19937 random(20240601);
    std::vector<uint64_t> metadata;
    // The damage is aimed at blocks 0–22 and 83–109, where the fixture's metadata lies.
    for (uint64_t n = 0; n <= 22; ++n)
        metadata.push_back(n);
    for (uint64_t n = 83; n <= 109; ++n)
        metadata.push_back(n);
    for (int round = 0; round < 1500; ++round) {
        Image image;
        ASSERT_TRUE(image.loaded());
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) {
            const uint64_t n = metadata[random() % metadata.size()];
            // Mostly the headers and tables of contents, where lengths lie.
            const std::size_t at = random() % 2 ? random() % 160 : random() % Block;
            image.block(n)[at] = uint8_t(random());
            // Only resealed blocks get past the checksum. Those are the ones that test the
            // parsers' bounds.
            if (random() % 2)
                image.reseal(n);
        }
        apfs::ContainerSuperblock first;
        if (!apfs::parseContainerSuperblock(image.block(0), Block, first))
            continue;
        const apfs::BlockReader read = image.reader();
        for (const apfs::Checkpoint &checkpoint : apfs::checkpoints(first, read)) {
            apfs::ObjectMap omap;
            // The load's result is not checked: the lookups and walks below run either way and
            // must still stay inside the image.
            omap.load(read, checkpoint.superblock.objectMap, checkpoint.superblock.xid);
            for (uint64_t volume : checkpoint.superblock.volumes) {
                std::vector<uint8_t> bytes;
                apfs::VolumeSuperblock superblock;
                if (!read(omap.lookup(volume), bytes) ||
                    !apfs::parseVolumeSuperblock(bytes.data(), bytes.size(), superblock))
                    continue;
                apfs::ObjectMap volumeMap;
                volumeMap.load(read, superblock.objectMap, checkpoint.superblock.xid);
                const apfs::TreeVisitor visitor{nullptr, [](const apfs::Entry &entry) {
                                                    apfs::Inode inode;
                                                    apfs::DirectoryRecord directory;
                                                    apfs::FileExtent extent;
                                                    apfs::parseInode(entry, inode);
                                                    apfs::parseDirectoryRecord(entry, directory);
                                                    apfs::parseFileExtent(entry, extent);
                                                }};
                // Each node is read at most once, so the count of nodes walked cannot exceed the
                // image's block count, even when damaged children point back into the tree.
                EXPECT_LE(apfs::walkTree(read, superblock.rootTree, apfs::SubtypeFileSystem,
                                         &volumeMap, visitor),
                          int64_t(image.blocks()));
            }
        }
    }
}

} // namespace
