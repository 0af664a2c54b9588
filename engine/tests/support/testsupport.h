// Shared helpers of the engine tests: temporary folders, image files, the
// marker detectors, an in-process scan and a reader of qzr.dat.
#pragma once

#include "detector.h"
#include "foundfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qzr::test {

constexpr int64_t MiB = 1024 * 1024;

// A fresh folder below TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// An image file of `size` bytes: sparse zeros, or random bytes from `seed`.
void makeImage(const std::string &path, int64_t size, bool random = false, uint32_t seed = 1);
void writeAt(const std::string &path, int64_t offset, const std::string &bytes);
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

// The marker detector "MARK" reports a sector that starts with "QZRMARK!" and
// a little-endian 64-bit size. The echo detector "ECHO" reports every sector
// that starts with "QZRMARK" as a 512-byte file, so each marker gives two
// records at one pointer. "TAIL" checks the window contract: every byte a
// detector may address beyond `available` is zero.
std::string markerSector(int64_t size);
extern const Detector MarkerDetector;
extern const Detector EchoDetector;
extern const Detector TailDetector;
void registerMarkers(DetectorList &list, bool forensic);

// Scans an image in-process with `detectors` and returns the found files in
// pointer order.
struct ScanOutcome {
    std::vector<FoundFile> files;
    int32_t hitCount = 0;
    int64_t scanEnd = 0;
};
ScanOutcome scanImage(const std::string &path, const DetectorList &detectors, int32_t upto = 100);

// qzr.dat as the main program reads it.
struct DatContents {
    std::string header;
    std::vector<FoundFile> records;
    bool wellFormed = false;
};
DatContents readDat(const std::string &path);

} // namespace qzr::test
