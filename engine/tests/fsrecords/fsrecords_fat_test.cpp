// Deep scans of FAT images made here whose listing no oracle gives: a short
// name in the OEM code page, a folder whose cluster chain loops in the FAT,
// and deleted entries whose high word of the first cluster was cleared, as
// Windows leaves them.
#include "fsimages.h"

#include <fatformat/fatformat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace qzr::test {
namespace {

struct Listed {
    std::string path;
    int64_t size = 0;
    int deleted = 0;
    int64_t pointer = -1; // -1: not checked
    bool operator<(const Listed &other) const { return path < other.path; }
};

class FatImage {
public:
    FatImage(const TempDir &dir, const std::string &size, const std::string &format)
        : m_path(dir.file("fat.img"))
        , m_source(dir.file("source")) {
        m_made = shell("truncate -s " + size + " '" + m_path + "' && mkfs.fat " + format + " '" +
                       m_path + "' >/dev/null") == 0;
    }
    const std::string &path() const { return m_path; }
    bool made() const { return m_made; }

    void copy(const std::string &target, int64_t size) {
        writeFile(m_source, std::string(std::size_t(size), char('a' + size % 26)));
        mtools("mcopy -i '" + m_path + "' '" + m_source + "' '::/" + target + "'");
    }
    void mtools(const std::string &command) {
        m_made = m_made && shell("MTOOLS_SKIP_CHECK=1 " + command) == 0;
    }
    // The image's bytes, its boot sector read.
    std::string load(fat::BootSector &boot) const {
        const std::string bytes = readFile(m_path);
        EXPECT_TRUE(fat::parseBootSector(reinterpret_cast<const uint8_t *>(bytes.data()), boot));
        return bytes;
    }
    // The offset of the entry with these 11 name bytes in `bytes`.
    static std::size_t entryAt(const std::string &bytes, const std::string &name) {
        for (std::size_t at = 0; at + fat::EntrySize <= bytes.size(); at += fat::EntrySize) {
            if (bytes.compare(at, 11, name) == 0 && bytes[at + 11] != fat::LongNamePiece)
                return at;
        }
        ADD_FAILURE() << name << " has no entry";
        return 0;
    }

private:
    std::string m_path;
    std::string m_source;
    bool m_made = false;
};

std::vector<Listed> listing(const std::string &image, const TempDir &dir, bool withPointers) {
    const DatContents dat = deepScan(image, dir.path());
    EXPECT_TRUE(dat.wellFormed);
    std::vector<Listed> files;
    for (const FoundFile &file : dat.records)
        files.push_back({file.name, file.size, file.deleted, withPointers ? file.pointer : -1});
    std::sort(files.begin(), files.end());
    return files;
}

void expectListing(const std::vector<Listed> &found, const std::vector<Listed> &expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(found[i].path, expected[i].path);
        EXPECT_EQ(found[i].size, expected[i].size);
        EXPECT_EQ(found[i].deleted, expected[i].deleted);
        EXPECT_EQ(found[i].pointer, expected[i].pointer);
    }
}

std::string fileName(int i) {
    return "F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".BIN";
}

// An OEM short name is read as code page 437, not kept as bytes that are no
// UTF-8. LOOP fills two 512-byte clusters exactly ("." and ".." and 30
// files, no end entry), and the FAT sends the second back to the first: each
// file is listed once, and the scan ends.
TEST(FsRecordsFat, OemShortNameAndLoopedFolderChain) {
    QZR_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
    TempDir dir;
    FatImage image(dir, "16M", "-F 16 -s 1");
    image.copy("\xC3\x89.TXT", 300); // "É.TXT": no long name, byte 0x90 in the short one
    image.copy("Café au lait.txt", 301);
    image.mtools("mmd -i '" + image.path() + "' ::/LOOP");
    std::vector<Listed> expected = {{"É.TXT", 300, 0}, {"Café au lait.txt", 301, 0}};
    for (int i = 1; i <= 30; ++i) {
        image.copy("LOOP/" + fileName(i), 100 + i);
        expected.push_back({"LOOP\\" + fileName(i), 100 + i, 0});
    }
    ASSERT_TRUE(image.made());
    fat::BootSector boot;
    const std::string bytes = image.load(boot);
    ASSERT_EQ(boot.clusterSize, 512);
    const fat::DirEntry loop = fat::decodeEntry(
        reinterpret_cast<const uint8_t *>(&bytes[FatImage::entryAt(bytes, "LOOP       ")]));
    const fat::Table table(boot, reinterpret_cast<const uint8_t *>(&bytes[boot.fatOffset]),
                           std::size_t(boot.usedFatBytes()));
    const std::vector<fat::Extent> chain = fat::chainExtents(table, boot, loop.cluster(), 10);
    ASSERT_EQ(chain.size(), 2u);
    const uint16_t first = uint16_t(loop.cluster());
    for (int copy = 0; copy < boot.fatCount; ++copy)
        writeAt(image.path(), boot.fatOffset + copy * boot.fatSize + chain.back().first * 2,
                std::string(reinterpret_cast<const char *>(&first), 2));
    std::sort(expected.begin(), expected.end());
    expectListing(listing(image.path(), dir, false), expected);
}

// A deleted file and a deleted folder above cluster 65,535, their high words
// cleared. The file takes the candidate after the entry before it; the
// folder the candidate whose "." names it, although the entry before it
// (the filler, at cluster 3) would take the wrong one.
TEST(FsRecordsFat, DeletedEntriesWithClearedHighWords) {
    QZR_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "mdeltree");
    TempDir dir;
    FatImage image(dir, "40M", "-F 32 -s 1");
    image.copy("FILLER.BIN", 34 * 1024 * 1024);
    image.mtools("mmd -i '" + image.path() + "' ::/GONE");
    image.copy("GONE/LOST.TXT", 5000);
    image.copy("KEPT.TXT", 700);
    image.copy("REMOVED.JPG", 40000);
    image.mtools("mdeltree -i '" + image.path() + "' ::/GONE");
    image.mtools("mdel -i '" + image.path() + "' ::/REMOVED.JPG");
    ASSERT_TRUE(image.made());
    fat::BootSector boot;
    const std::string bytes = image.load(boot);
    ASSERT_GT(boot.clusterCount, 0xFFFFu);
    std::vector<Listed> expected = {{"FILLER.BIN", 34 * 1024 * 1024, 0}, {"KEPT.TXT", 700, 0}};
    for (const auto &[name, path, size] :
         {std::tuple<std::string, std::string, int64_t>{"\xE5OST    TXT", "_ONE\\_OST.TXT", 5000},
          {"\xE5"
           "EMOVED JPG",
           "_EMOVED.JPG", 40000}}) {
        const std::size_t at = FatImage::entryAt(bytes, name);
        const fat::DirEntry entry = fat::decodeEntry(reinterpret_cast<const uint8_t *>(&bytes[at]));
        ASSERT_GT(entry.cluster(), 0xFFFFu) << path;
        expected.push_back({path, size, 1, boot.clusterOffset(entry.cluster())});
    }
    for (const std::string name : {"\xE5ONE       ", "\xE5"
                                                     "EMOVED JPG"})
        writeAt(image.path(), int64_t(FatImage::entryAt(bytes, name)) + 20, std::string(2, '\0'));
    std::vector<Listed> found = listing(image.path(), dir, true);
    for (Listed &file : found) {
        if (!file.deleted)
            file.pointer = -1;
    }
    std::sort(expected.begin(), expected.end());
    expectListing(found, expected);
}

} // namespace
} // namespace qzr::test
