// Helpers of the document detector tests: an in-memory scan that offers
// every position of a byte string to the detectors (with the bytes held in a
// buffer of exactly that size, so that AddressSanitizer sees any read beyond
// it), byte-string builders and the real samples.
#pragma once

#include "detector.h"
#include "foundfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qzr::test {

struct ScanOptions {
    int32_t mode = 0;
    std::string searchText;
    int64_t jumpTo = -1; // a smart-scan jump lands here: smartJumped is set
};

std::vector<FoundFile> scanBytes(const std::string &image, const DetectorList &detectors,
                                 const ScanOptions &options = {});

// The full detector list of a deep scan (or of a forensic search).
DetectorList allDetectors(bool forensic = false);

// `bytes` padded with zeros to a multiple of 512.
std::string sectorPadded(std::string bytes);

// Random bytes, the same for the same seed.
std::string randomBytes(std::size_t size, uint32_t seed);

std::string le16s(uint16_t value);
std::string le32s(uint32_t value);
std::string le64s(uint64_t value);
std::string utf16(const std::string &ascii);

// A sample written by a real program (make-samples.sh), e.g. "sample.docx".
std::string sample(const std::string &name);

// The extension of a found file's name ("FileDOC-0000.doc" -> "doc").
std::string extensionOf(const FoundFile &file);

} // namespace qzr::test
