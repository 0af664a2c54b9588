/*
 * Builds and reads back file-system images for the record detector tests. NTFS and FAT images are
 * made from a `TreeEntry` list: a truncated file is formatted with the system tools, each file is
 * written with seeded pseudo-random content, and the marked entries are then deleted. APFS images
 * come from the fixture, either rewritten here to look like a copy-on-write deletion or patched by
 * a script. `flsFiles` turns The Sleuth Kit's body output into `OracleFile` records, to be
 * compared with what `deepScan` reads from the engine's qzr.dat once the time helpers have brought
 * both sides to seconds since 1970.
 */
#include "fsimages.h"

#include "bytes.h"
#include "detectors/apfsrecord.h"
#include "support/faultymount.h"
#include "support/process.h"

#include <apfsformat/apfsformat.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

namespace qzr::test {

int shell(const std::string &command) {
    const int status = std::system(command.c_str());
    // `std::system` returns -1 when no shell could start, and `WIFEXITED` is false when the
    // command died by a signal. Both cases become -1, so callers can treat only 0 as success.
    return status < 0 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
}

std::string shellOutput(const std::string &command) {
    std::string output;
    // When `popen` fails the result is empty. Otherwise everything the command printed is kept up
    // to end of file, and `pclose`'s status is ignored.
    if (std::FILE *pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk;
        std::size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            output.append(chunk.data(), n);
        pclose(pipe);
    }
    return output;
}

bool canMountNtfs() {
    return FaultyMount::possible();
}

std::vector<TreeEntry> sampleTree() {
    std::vector<TreeEntry> tree = {
        {"Documents", -1},
        {"Documents/Reports", -1},
        {"Documents/Reports/2024", -1},
        {"Pictures", -1},
        {"Documents/notes.txt", 120},
        {"Documents/Reports/annual report.pdf", 70000},
        {"Documents/Reports/2024/q1.xlsx", 9000},
        {"Documents/Reports/2024/q2 résumé.docx", 13000},
        {"Pictures/holiday.jpg", 250000},
        {"Pictures/tiny.png", 300},
        {"Pictures/removed.jpg", 40000, true},
        {"Documents/old draft.txt", 5000, true},
        {"readme.txt", 700},
        {"A long file name with many words in it.bin", 4100},
    };
    // Puts 26 files in Documents/Reports/2024, with sizes from 1000 bytes (sheet0) up to 1000 +
    // 3001 * 23 = 70023 bytes (sheet23).
    for (int i = 0; i < 24; ++i)
        tree.push_back(
            {"Documents/Reports/2024/sheet" + std::to_string(i) + ".csv", 1000 + 3001 * i});
    return tree;
}

namespace {

void writeContent(const std::string &path, int64_t size, uint32_t seed) {
    std::string bytes(std::size_t(size), '\0');
    // A 32-bit linear congruential generator, where each byte takes bits 16 to 23 of the state.
    // The same seed and size give the same bytes, so repeated runs build identical images.
    uint32_t state = seed * 2654435761u + 1;
    for (char &c : bytes) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 16);
    }
    writeFile(path, bytes);
}

} // namespace

bool makeNtfsImage(const std::string &image, int sizeMiB, int clusterSize,
                   const std::vector<TreeEntry> &tree) {
    const std::string mount = image + ".mnt";
    std::filesystem::create_directories(mount);
    // truncate makes a sparse file of the given size, and mkntfs is forced onto it as a plain file
    // with fast formatting and the requested cluster size. Paths are wrapped in single quotes, so
    // they must not contain one.
    if (shell("truncate -s " + std::to_string(sizeMiB) + "M '" + image +
              "' && mkntfs -F -f -q -c " + std::to_string(clusterSize) + " '" + image +
              "' >/dev/null 2>&1") != 0 ||
        shell("ntfs-3g '" + image + "' '" + mount + "'") != 0)
        return false;
    // Seeds follow tree order from 1 and folders take none, matching `makeFatImage`, so one tree
    // gets the same contents on either file system.
    uint32_t seed = 1;
    for (const TreeEntry &entry : tree) {
        const std::string path = mount + "/" + entry.path;
        if (entry.size < 0)
            std::filesystem::create_directories(path);
        else
            writeContent(path, entry.size, seed++);
    }
    // Data is flushed before anything is removed, so the deleted files have had their clusters
    // written to the image.
    shell("sync");
    for (const TreeEntry &entry : tree) {
        if (entry.deleted)
            std::filesystem::remove(mount + "/" + entry.path);
    }
    // The image's result is whether the unmount succeeded; the mount directory is removed either
    // way.
    const bool unmounted = shell("umount '" + mount + "'") == 0;
    std::filesystem::remove(mount);
    return unmounted;
}

bool addInterleavedFiles(const std::string &image, const std::vector<std::string> &paths,
                         int chunks, int chunkSize) {
    const std::string mount = image + ".mnt";
    std::filesystem::create_directories(mount);
    if (shell("ntfs-3g '" + image + "' '" + mount + "'") != 0)
        return false;
    // Every file stays open at once so their writes can alternate.
    std::vector<std::ofstream> files;
    for (const std::string &path : paths) {
        std::filesystem::create_directories(
            std::filesystem::path(mount + "/" + path).parent_path());
        files.emplace_back(mount + "/" + path, std::ios::binary);
    }
    // The fixed seed makes the chunks reproducible. With two paths and three chunks the write
    // order is A0 B0 A1 B1 A2 B2.
    std::mt19937 random(5);
    std::string chunk(std::size_t(chunkSize), '\0');
    bool written = true;
    for (int i = 0; i < chunks; ++i) {
        for (std::ofstream &file : files) {
            for (char &c : chunk)
                c = char(random());
            // Flushed at once, so each chunk takes its clusters before the next file's.
            written = written && file.write(chunk.data(), chunkSize).flush().good();
        }
    }
    // Destroying the streams closes the files; files still open on the mount would make umount
    // fail as busy.
    files.clear();
    const bool unmounted = shell("umount '" + mount + "'") == 0;
    std::filesystem::remove(mount);
    return written && unmounted;
}

bool makeFatImage(const std::string &image, int bits, const std::vector<TreeEntry> &tree) {
    // Any `bits` other than 16 gets 64 MiB.
    const std::string size = bits == 16 ? "32M" : "64M";
    if (shell("truncate -s " + size + " '" + image + "' && mkfs.vfat -F " + std::to_string(bits) +
              " '" + image + "' >/dev/null") != 0)
        return false;
    // Tells mtools to skip its consistency checks on the image.
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    // One scratch file is rewritten for each copy and removed at the end; an early return leaves
    // it behind.
    const std::string source = image + ".file";
    uint32_t seed = 1;
    for (const TreeEntry &entry : tree) {
        const std::string target = "'::/" + entry.path + "'";
        if (entry.size < 0) {
            if (shell(mtools + "mmd -i '" + image + "' " + target) != 0)
                return false;
            continue;
        }
        writeContent(source, entry.size, seed++);
        if (shell(mtools + "mcopy -i '" + image + "' '" + source + "' " + target) != 0)
            return false;
    }
    std::filesystem::remove(source);
    // Deletions wait until every file is copied, so the deleted files still hold clusters between
    // live ones.
    for (const TreeEntry &entry : tree) {
        if (entry.deleted && shell(mtools + "mdel -i '" + image + "' '::/" + entry.path + "'") != 0)
            return false;
    }
    return true;
}

std::string copyFixture(const TempDir &dir, const std::string &name) {
    const std::string source = std::string(QZR_FIXTURES) + "/" + name;
    if (!std::filesystem::exists(source)) {
        ADD_FAILURE() << source << " is missing";
        return {};
    }
    const std::string copy = dir.file(name);
    // The copy is made writable because callers rewrite it, as `copyApfsWithDeletedFiles` does.
    std::filesystem::copy_file(source, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    return copy;
}

namespace {

// Writes the low `bytes` bytes of `value` in little-endian order.
void setLe(uint8_t *p, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// Drops from the APFS tree leaf `block` the records that `drop` chooses by
// their type, their id and the id a folder entry names (0 for other records), and seals the leaf
// with a new checksum. A root leaf ends with 40 bytes of tree information
// that count the keys.
void dropLeafRecords(std::string &block, const std::function<bool(int, uint64_t, uint64_t)> &drop) {
    // Node header fields: key count at 36, table-of-contents offset and length at 40 and 42
    // (relative to the end of the 56-byte header). Keys follow the table, and value offsets count
    // backwards from the 40-byte tree information.
    auto *p = reinterpret_cast<uint8_t *>(block.data());
    const std::size_t toc = 56 + le16(p + 40), keys = toc + le16(p + 42);
    const std::size_t values = block.size() - 40;
    const uint32_t count = le32(p + 36);
    uint32_t kept = 0;
    // Each table entry holds a key offset, key length, value offset and value length. The key's
    // top 4 bits are the record type and the low 60 bits the id. Kept entries slide forward in
    // order; since `kept` never passes `i`, no unread entry is overwritten, and key and value
    // bytes stay where they are.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *entry = p + toc + 8 * i;
        const uint64_t header = le64(p + keys + le16(entry));
        const bool folderEntry = header >> 60 == 9;
        const uint64_t named = folderEntry ? le64(p + values - le16(entry + 4)) : 0;
        if (!drop(int(header >> 60), header & 0x0FFFFFFFFFFFFFFF, named))
            std::memmove(p + toc + 8 * kept++, entry, 8);
    }
    // Zeroes the freed tail of the table; for example, 30 entries with 25 kept clear 40 bytes.
    std::memset(p + toc + 8 * kept, 0, 8 * (count - kept));
    setLe(p + 36, kept, 4);
    // The tree information's key count sits 24 bytes into it and is 8 bytes wide.
    setLe(p + values + 24, kept, 8);
    // The checksum is computed last so it covers every change above.
    setLe(p, apfs::checksum(p, block.size()), 8);
}

} // namespace

std::string copyApfsWithDeletedFiles(const TempDir &dir, bool formerEntriesLost,
                                     bool formerExtentLost) {
    const std::string image = copyFixture(dir, "apfs.raw");
    if (image.empty())
        return image;
    // The fixture's file-system tree is a single root leaf in block 101; block
    // 200 is unused. The deleted ids: a_directory 16, a_file 17, passwords.txt
    // 18, another_file 19, a_resourcefork 23.
    constexpr std::size_t BlockSize = 4096, CurrentLeaf = 101, FormerLeaf = 200;
    const std::set<uint64_t> deleted = {16, 17, 18, 19, 23};
    std::string bytes = readFile(image);
    std::string current = bytes.substr(CurrentLeaf * BlockSize, BlockSize);
    std::string former = current;
    // The former leaf may only go into a block that is still all zeros.
    EXPECT_EQ(bytes.substr(FormerLeaf * BlockSize, BlockSize), std::string(BlockSize, '\0'));
    // Drops each record of a deleted id and each folder entry naming one, so the current leaf
    // loses their inodes, extents and names.
    dropLeafRecords(current, [&](int, uint64_t id, uint64_t named) {
        return deleted.count(id) || deleted.count(named);
    });
    constexpr int FileExtent = 8;
    constexpr uint64_t Passwords = 18;
    // The former leaf keeps everything unless a flag removes the folder entries naming deleted
    // ids, or the extent record (type 8) of id 18.
    dropLeafRecords(former, [&](int type, uint64_t id, uint64_t named) {
        return (formerEntriesLost && deleted.count(named)) ||
               (formerExtentLost && type == FileExtent && id == Passwords);
    });
    bytes.replace(CurrentLeaf * BlockSize, BlockSize, current);
    bytes.replace(FormerLeaf * BlockSize, BlockSize, former);
    writeFile(image, bytes);
    return image;
}

std::string patchedApfs(const TempDir &dir, const std::string &name) {
    const std::string image = dir.file(name + ".raw");
    // Adjacent string literals join the two path macros. The script gets the source, the
    // destination and the patch name.
    const bool made = shell("python3 '" QZR_PATCHAPFS "' '" QZR_FIXTURES "/apfs.raw' '" + image +
                            "' '" + name + "'") == 0;
    return made ? image : std::string();
}

std::vector<OracleFile> flsFiles(const std::string &image) {
    // Body format: md5|name|inode|mode|uid|gid|size|atime|mtime|ctime|crtime
    std::istringstream lines(shellOutput("TZ=UTC fls -r -m '' '" + image + "' 2>/dev/null"));
    std::vector<OracleFile> files;
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');)
            fields.push_back(field);
        if (fields.size() < 11 || fields[3].size() < 3)
            continue;
        // The mode field reads like "r/rrwxr-xr-x"; only regular files and links are kept.
        const char kind = fields[3][2]; // the meta type after "x/"
        if (kind != 'r' && kind != 'l')
            continue;
        OracleFile file;
        std::string path = fields[1].substr(1);
        const std::string deletedMark = " (deleted)";
        // A name such as "/Pictures/removed.jpg (deleted)" becomes "Pictures/removed.jpg" with
        // `deleted` set.
        if (path.size() > deletedMark.size() &&
            path.compare(path.size() - deletedMark.size(), deletedMark.size(), deletedMark) == 0) {
            path.resize(path.size() - deletedMark.size());
            file.deleted = true;
        }
        if (path.ends_with(" ($FILE_NAME)"))
            continue; // NTFS entries come again with the times of their file name
        if (kind == 'l' && path.find(" -> ") != std::string::npos)
            path.resize(path.find(" -> "));
        // Drops system entries at the root and in any folder.
        if (path.empty() || path[0] == '$' || path.find("/$") != std::string::npos)
            continue;
        // Backslashes match the engine's paths, such as "LOOP\\F01.BIN".
        for (char &c : path)
            c = c == '/' ? '\\' : c;
        file.path = path;
        file.inode = fields[2];
        // `std::stoll` throws when the size or mtime field is not numeric.
        file.size = std::stoll(fields[6]);
        file.modified = std::stoll(fields[8]);
        files.push_back(file);
    }
    return files;
}

DatContents deepScan(const std::string &image, const std::string &workDir) {
    std::string output;
    // `EXPECT_EQ` rather than an assertion, so the dat file is still read; on failure the engine's
    // output is printed.
    const int status = runEngine(QZR_ENGINE, {"TDS", image, "-sl", "100"}, workDir, &output);
    EXPECT_EQ(status, 0) << output;
    return readDat(workDir + "/Logs/qzr.dat");
}

int64_t ntfsSeconds(int64_t fileTime) {
    // A FILETIME counts 100 ns ticks since 1601, and 11644473600 seconds separate 1601 from 1970.
    // So 116444736000000000 gives 0, and integer division drops fractions of a second.
    return fileTime / 10000000 - 11644473600;
}

int64_t fatSeconds(int64_t packed) {
    // The date is in the high 16 bits and the time in the low 16. The date packs years since 1980
    // (7 bits), month and day; the time packs hour, minute and two-second units. A time of 0x6000
    // gives hour 12, minute 0, second 0.
    const int date = int(packed >> 16), time = int(packed & 0xFFFF);
    std::tm parts{};
    parts.tm_year = 80 + (date >> 9);
    parts.tm_mon = ((date >> 5) & 15) - 1;
    parts.tm_mday = date & 31;
    parts.tm_hour = time >> 11;
    parts.tm_min = (time >> 5) & 63;
    parts.tm_sec = (time & 31) * 2;
    // `timegm` reads the fields as UTC; `tm_year` counts from 1900, hence the 80.
    return timegm(&parts);
}

int64_t hfsSeconds(int64_t value) {
    // HFS counts seconds since 1904, which is 2082844800 seconds before 1970.
    return value - 2082844800;
}

} // namespace qzr::test
