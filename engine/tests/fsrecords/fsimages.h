// Real file-system images for the record detector tests, made with the
// file systems' own tools, and The Sleuth Kit's view of them as the oracle.
#pragma once

#include "support/requiretool.h"
#include "support/testsupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qzr::test {

// Runs a shell command; its exit status (-1 when it did not run).
int shell(const std::string &command);
std::string shellOutput(const std::string &command);

// Root and /dev/fuse: ntfs-3g can mount an image, so files can be deleted
// through it (it needs the tools "ntfs-3g" and "mkntfs" as well).
bool canMountNtfs();

// A file or folder to put on an image; `deleted` ones are removed again.
struct TreeEntry {
    std::string path;  // '/'-separated, below the root
    int64_t size = -1; // -1: a folder
    bool deleted = false;
};

// A tree of folders, small (resident) and larger files, a long name with a
// non-ASCII character, and some deleted files.
std::vector<TreeEntry> sampleTree();

// mkntfs over `sizeMiB`, the tree written and deleted through ntfs-3g.
bool makeNtfsImage(const std::string &image, int sizeMiB, int clusterSize,
                   const std::vector<TreeEntry> &tree);
// Writes the files at `paths` through ntfs-3g `chunks` chunks of
// `chunkSize` bytes each, one chunk of each file in turn: their clusters
// interleave, and each file ends up in so many runs that its data extents
// and its name move to extension records named by an attribute list.
bool addInterleavedFiles(const std::string &image, const std::vector<std::string> &paths,
                         int chunks, int chunkSize);
// mkfs.vfat with FAT `bits`, the tree written and deleted with mtools.
bool makeFatImage(const std::string &image, int bits, const std::vector<TreeEntry> &tree);

// Copies a fixture of tests/fixtures into `dir`; empty, and a failure, when
// it is not there.
std::string copyFixture(const TempDir &dir, const std::string &name);

// A copy of the APFS fixture as copy-on-write leaves it after passwords.txt
// and a_directory (with its three files) are deleted: the current tree leaf
// without their records, and the former leaf in a free block. With
// `formerEntriesLost` the former leaf lacks the folder entries naming them
// too, as when the node that held those was reused; with `formerExtentLost`
// it lacks the extent record of passwords.txt. Empty when the fixture is
// missing.
std::string copyApfsWithDeletedFiles(const TempDir &dir, bool formerEntriesLost = false,
                                     bool formerExtentLost = false);

// A copy of the APFS fixture patched by support/patchapfs.py as `name`
// says ("deleted", "torn", "two-volumes", ...); empty when it fails.
std::string patchedApfs(const TempDir &dir, const std::string &name);

// One regular file as fls lists it: backslash path, size, times in seconds
// since 1970, and its inode address for icat.
struct OracleFile {
    std::string path;
    int64_t size = 0;
    int64_t modified = 0;
    bool deleted = false;
    std::string inode;
};
// Files and links of `image` outside the system ("$") entries, live and deleted.
std::vector<OracleFile> flsFiles(const std::string &image);

// Runs the engine's deep scan of `image` in `workDir` and reads its qzr.dat.
DatContents deepScan(const std::string &image, const std::string &workDir);

// Seconds since 1970 from each file system's own time units.
int64_t ntfsSeconds(int64_t fileTime);
int64_t fatSeconds(int64_t packed);
int64_t hfsSeconds(int64_t value);

} // namespace qzr::test
