// Seeded random mutations of real and built headers: whatever the bytes, no
// detector crashes, spins or reads outside the scan window (run under
// AddressSanitizer, whose buffer ends where the image ends).
// QZR_FUZZ_ITERATIONS sets the number of mutated images (default 1500).
#include "builders.h"
#include "docscan.h"
#include "runmode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace qzr::test {
namespace {

std::vector<std::string> seeds() {
    std::vector<std::string> all;
    for (const char *name : {"sample.pdf", "sample.ps", "sample.rtf", "sample.docx", "sample.odt",
                             "sample.jar", "sample.7z", "sample.doc", "sample.xls", "sample.ppt",
                             "sample.db", "sample.html", "sample.xml", "sample.sh", "sample.svg"}) {
        std::string bytes = sample(name);
        bytes.resize(std::min<std::size_t>(bytes.size(), 96 * 1024));
        all.push_back(bytes);
    }
    all.push_back(rarArchive({{"a.txt", std::string(700, 'a')}, {"b.txt", std::string(300, 'b')}}));
    all.push_back(accdb({1, 2, 1}));
    all.push_back(dbx(4096, 0xC6));
    all.push_back(nk2());
    all.push_back(dbf(20));
    all.push_back(storedZip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"a", "b"}}));
    return all;
}

int iterations() {
    const char *text = std::getenv("QZR_FUZZ_ITERATIONS");
    return text ? std::atoi(text) : 1500;
}

// Changes a few header bytes (where the lengths and counts are) and a few
// anywhere, and sometimes cuts the file short.
std::string mutate(std::string bytes, std::mt19937 &random) {
    constexpr uint8_t Interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    const int changes = 1 + int(random() % 12);
    for (int i = 0; i < changes; ++i) {
        const std::size_t limit =
            random() % 4 == 0 ? bytes.size() : std::min<std::size_t>(bytes.size(), 1024);
        const std::size_t at = random() % limit;
        bytes[at] = char(random() % 2 ? Interesting[random() % std::size(Interesting)] : random());
    }
    if (random() % 4 == 0)
        bytes.resize(random() % bytes.size());
    return bytes;
}

TEST(DocumentFuzz, MutatedHeadersAreHandled) {
    const std::vector<std::string> all = seeds();
    std::mt19937 random(20261212);
    const DetectorList detectors = allDetectors();
    const DetectorList forensic = allDetectors(true);
    const int count = iterations();
    for (int i = 0; i < count; ++i) {
        const std::string &seed = all[random() % all.size()];
        const std::string image = mutate(seed, random);
        scanBytes(image, detectors);
        if (i % 8 == 0)
            scanBytes(image, forensic, ScanOptions{ModeForensic, "laboratory"});
    }
}

} // namespace
} // namespace qzr::test
