/*
 * Runs detectors over an in-memory image, stepping by 512 bytes through the same addDetectors,
 * initDetectors and offerSector calls as a scan. It also supplies the builders and sample loader
 * the document tests share.
 */
#include "docscan.h"

#include "bytes.h"
#include "detectors/documents.h"
#include "registry.h"
#include "runstate.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace qzr::test {

std::vector<FoundFile> scanBytes(const std::string &image, const DetectorList &detectors,
                                 const ScanOptions &options) {
    RunState run;
    run.mode = options.mode;
    run.searchText = options.searchText;
    run.scanEnd = int64_t(image.size());
    addDetectors(run, detectors);
    initDetectors(run);
    // make_unique value-initializes, so the tail past the image is zero; an empty image offers no
    // sector.
    const std::size_t padded = (image.size() + 511) / 512 * 512;
    const auto buffer = std::make_unique<uint8_t[]>(padded);
    std::memcpy(buffer.get(), image.data(), image.size());
    for (int64_t offset = 0; offset < run.scanEnd; offset += 512) {
        run.currentOffset = offset;
        // The default -1, or any value that is not a multiple of 512, never matches.
        run.smartJumped = offset == options.jumpTo;
        // The length is every byte left to the image's end, under 512 only in the last sector.
        offerSector(run, Sector{buffer.get() + offset, run.scanEnd - offset, offset});
    }
    std::vector<FoundFile> files;
    for (const auto &[pointer, file] : run.signatureFiles)
        files.push_back(file);
    return files;
}

DetectorList allDetectors(bool forensic) {
    DetectorList list;
    registerDetectors(list, forensic);
    return list;
}

std::string sectorPadded(std::string bytes) {
    // 20 bytes become 512; 512 and 0 stay as they are.
    bytes.resize((bytes.size() + 511) / 512 * 512, '\0');
    return bytes;
}

std::string randomBytes(std::size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = char(generator());
    return bytes;
}

std::string le16s(uint16_t value) {
    std::string out;
    putLe(out, value, 2);
    return out;
}

std::string le32s(uint32_t value) {
    std::string out;
    putLe(out, value, 4);
    return out;
}

std::string le64s(uint64_t value) {
    std::string out;
    putLe(out, value, 8);
    return out;
}

std::string utf16(const std::string &ascii) {
    std::string out;
    for (char c : ascii)
        out += {c, '\0'};
    return out;
}

std::string sample(const std::string &name) {
    const std::string bytes = readFile(std::string(QZR_DOC_SAMPLES) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << "sample " << name << " missing";
    return bytes;
}

std::string extensionOf(const FoundFile &file) {
    const std::size_t dot = file.name.rfind('.');
    // No dot, or a trailing one, gives an empty string.
    return dot == std::string::npos ? std::string() : file.name.substr(dot + 1);
}

} // namespace qzr::test
