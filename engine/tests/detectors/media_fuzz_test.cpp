// Random mutations of real file headers offered to every media detector:
// nothing may crash or read outside the device's bytes (run under
// AddressSanitizer). QZR_FUZZ_ROUNDS sets the rounds per sample for a longer
// session.
#include "samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <random>

namespace qzr::test {
namespace {

const char *const Samples[] = {
    "baseline.jpg", "progressive.jpg", "exif.jpg",   "base.png", "base.gif",  "local.gif",
    "v3.bmp",       "v5.bmp",          "little.tif", "big.tif",  "nikon.tif", "base.ico",
    "pointer.cur",  "sample.emf",      "canon.crw",  "base.psd", "clip.avi",  "tone.wav",
    "draw.cdr",     "titled.mp3",      "v1.mp3",     "clip.mp4", "clip.mov",  "clip.wmv",
    "tone.wma",     "clip.flv",        "plain.swf",  "zlib.swf",
};

int rounds() {
    const char *text = std::getenv("QZR_FUZZ_ROUNDS");
    return text ? std::atoi(text) : 60;
}

// Overwrites a few bytes or 32-bit fields, mostly near the start where the
// headers are, with random bytes or extreme values.
void mutate(std::string &bytes, std::mt19937 &random) {
    static const uint32_t Extremes[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fffffff, 0x80000000, 0xffffffff};
    const int changes = 1 + int(random() % 8);
    for (int i = 0; i < changes; ++i) {
        const bool anywhere = random() % 3 == 0;
        const std::size_t span =
            anywhere ? bytes.size() : std::min<std::size_t>(bytes.size(), 1024);
        const std::size_t at = random() % span;
        const uint32_t value = random() % 2 ? random() : Extremes[random() % std::size(Extremes)];
        const std::size_t width = random() % 2 ? 1 : std::min<std::size_t>(4, bytes.size() - at);
        for (std::size_t b = 0; b < width; ++b)
            bytes[at + b] = static_cast<char>(value >> (8 * b));
    }
}

// The device: the mutated file cut at a random length (a file at the end of
// a device), padded to whole sectors with random bytes.
std::string device(const std::string &file, std::mt19937 &random) {
    std::string bytes = file.substr(0, 1 + random() % file.size());
    mutate(bytes, random);
    const std::size_t sectors = (bytes.size() + 511) / 512 + random() % 3;
    while (bytes.size() < sectors * 512)
        bytes.push_back(static_cast<char>(random()));
    return bytes;
}

TEST(MediaFuzz, MutatedHeadersNeverReadOutsideTheDevice) {
    std::mt19937 random(20261212);
    const DetectorList detectors = mediaDetectors();
    const int n = rounds();
    for (const char *name : Samples) {
        SCOPED_TRACE(name);
        const std::string file = sample(name);
        for (int round = 0; round < n; ++round) {
            const std::string bytes = device(file, random);
            for (const FoundFile &found : scanBytes(bytes, detectors))
                EXPECT_GT(found.size, 0);
        }
    }
}

} // namespace
} // namespace qzr::test
