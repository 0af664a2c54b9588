/*
 * Checks the media detectors by writing real sample files into a disk image or an in-memory device
 * and comparing the scan's reports, as (pointer, size, name) triples, with what the layout
 * implies. Devices are always whole 512-byte sectors, and the gaps are random bytes from fixed
 * seeds, so every run is reproducible. Without a tag title, names follow
 * File<type>-NNNN.<extension>, where NNNN counts that type's files by position. Further cases
 * cover window-step crossings, broken headers, nesting, smart jumps, runs side by side and
 * registration order.
 */
#include "samples.h"

#include "bytes.h"
#include "registry.h"
#include "runstate.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

namespace qzr::test {
namespace {

using Found = std::tuple<int64_t, int64_t, std::string>; // pointer, size, name

// Keeps the scan's order. Reducing each file to a tuple lets results compare with == and
// std::find.
std::vector<Found> summary(const std::vector<FoundFile> &files) {
    std::vector<Found> found;
    for (const FoundFile &file : files)
        found.emplace_back(file.pointer, file.size, file.name);
    return found;
}

// Rounds up to whole sectors: 1 gives 512, 512 stays 512, 513 gives 1024, and 0 stays 0.
int64_t sectorsFor(int64_t bytes) {
    return (bytes + 511) / 512 * 512;
}

// One file in the layout of the first test. A row without a type still takes space on the image
// but adds no expectation.
struct LayoutRow {
    const char *sample;
    const char *type;      // null: must not be reported
    const char *name;      // a name other than the standard one
    int64_t size = -1;     // a reported size other than the file's length
    bool adjacent = false; // starts at the sector right after the previous file
};

// Every real sample between blocks of random bytes. Rows that must not be
// reported: an uncompressed PSD and an MP3 of fewer than 50 frames.
const LayoutRow Layout[] = {
    {"baseline.jpg", "JPEG", nullptr},
    {"progressive.jpg", "JPEG", nullptr, -1, true}, // right behind the previous end marker
    {"restart.jpg", "JPEG", nullptr},               // restart markers in the scan data
    {"exif.jpg", "JPEG", nullptr},                  // starts with an Exif APP1
    {"jfif-exif.jpg", "JPEG", nullptr},
    {"noise.jpg", "JPEG", nullptr},
    {"base.png", "PNG", nullptr},
    {"noise.png", "PNG", nullptr},
    {"base.gif", "GIF", nullptr},
    {"noise.gif", "GIF", nullptr},
    {"anim.gif", "GIF", nullptr},
    {"local.gif", "GIF", nullptr}, // no global colour table
    {"v3.bmp", "BMP", nullptr},
    {"v5.bmp", "BMP", nullptr},
    {"tiny.bmp", "BMP", nullptr},
    {"little.tif", "TIFF", nullptr},
    {"big.tif", "TIFF", nullptr},
    {"pages.tif", "TIFF", nullptr},
    {"nikon.tif", "NEF", nullptr},
    {"sony.tif", "SR2", nullptr},
    {"sonyspace.tif", "ARW", nullptr},
    {"pentax.tif", "PEF", nullptr},
    {"dng.tif", "DNG", nullptr},
    {"canon.cr2", "CR2", nullptr},
    {"base.ico", "ICO", nullptr},
    {"pointer.cur", "CUR", nullptr},
    {"sample.emf", "EMF", nullptr},
    {"canon.crw", "CRW", nullptr},
    {"sample.ciff", "CIFF", nullptr},
    {"base.psd", "PSD", nullptr},
    {"flat.psd", nullptr, nullptr},
    {"clip.avi", "AVI", nullptr},
    {"tone.wav", "WAV", nullptr},
    {"sox.wav", "WAV", nullptr},
    {"draw.cdr", "CDR", nullptr},
    {"titled.mp3", "MP3", "Tone A_B_ test.mp3"},
    {"utf16.mp3", "MP3", "Caf\u00e9_\u03a9.mp3"}, // ID3v2.3 title in UTF-16
    {"bare.mp3", "MP3", nullptr},
    {"v1.mp3", "MP3", "Old Tag.mp3"},
    {"short.mp3", nullptr, nullptr},
    {"clip.mp4", "MP4", nullptr},
    {"clip.mov", "MOV", nullptr},
    {"clip.3gp", "3GP", nullptr},
    {"clip.wmv", "WMV", nullptr},
    {"tone.wma", "WMA", nullptr},
    {"clip.flv", "FLV", nullptr},
    {"plain.swf", "SWF", nullptr},
    {"zlib.swf", "SWF", nullptr, 4000}, // the uncompressed length
};

TEST(MediaDetectors, RealFilesAreFoundAtTheirOffsetWithTheirSize) {
    TempDir dir;
    const std::string image = dir.file("image.bin");
    // The fixed seed keeps the gaps the same on every run. Each gap is 0 to 3 sectors of the
    // image's own bytes.
    std::mt19937 gaps(5);
    std::vector<std::pair<int64_t, std::string>> placed;
    std::vector<Found> expected;
    std::map<std::string, int> counters;
    // The first sample goes in at sector 3, leaving three sectors of image bytes ahead of it.
    int64_t offset = 512 * 3;
    for (const LayoutRow &row : Layout) {
        const std::string bytes = sample(row.sample);
        // An adjacent row gets no gap, so it starts at the sector right after the previous file's
        // rounded-up end.
        if (!row.adjacent)
            offset += 512 * int64_t(gaps() % 4);
        placed.emplace_back(offset, bytes);
        if (row.type) {
            // Offsets only grow, so this per-type counter numbers the files in the same order as
            // their position on the image, starting at 0000.
            const int counter = counters[row.type]++;
            char name[64];
            std::snprintf(name, sizeof name, "File%s-%04d.%s", row.type, counter,
                          extensionOf(row.type).c_str());
            expected.emplace_back(offset, row.size >= 0 ? row.size : int64_t(bytes.size()),
                                  row.name ? row.name : name);
        }
        // Steps past the file's length rounded up to sectors. An 1100-byte file advances the
        // offset by 1536.
        offset += sectorsFor(int64_t(bytes.size()));
    }
    // The image is made first and sized with 4 MiB beyond the last sample, so the samples written
    // next overwrite its bytes.
    makeImage(image, offset + 4 * MiB, true, 3);
    for (const auto &[at, bytes] : placed)
        writeAt(image, at, bytes);

    // Checks containment both ways rather than exact equality, so order is not compared, and each
    // missing or extra report fails with its own message.
    const std::vector<Found> found = summary(scanImage(image, mediaDetectors()).files);
    for (const Found &file : expected)
        EXPECT_NE(std::find(found.begin(), found.end(), file), found.end())
            << "missing " << std::get<2>(file) << " at " << std::get<0>(file) << ", size "
            << std::get<1>(file);
    for (const Found &file : found)
        EXPECT_NE(std::find(expected.begin(), expected.end(), file), expected.end())
            << "unexpected " << std::get<2>(file) << " at " << std::get<0>(file) << ", size "
            << std::get<1>(file);
}

// Streaming files that cross the scan window's 64 MiB steps are followed
// across them.
TEST(MediaDetectors, FilesAcrossWindowSteps) {
    // Every offset sits just before or just after a multiple of 64 MiB. For example, noise.jpg
    // starts 4096 bytes before the 64 MiB step, so its bytes span the step.
    const struct {
        const char *sample;
        const char *type;
        int64_t offset;
    } rows[] = {
        {"noise.jpg", "JPEG", 64 * MiB - 4096}, {"clip.flv", "FLV", 64 * MiB + 512 * 256},
        {"noise.png", "PNG", 128 * MiB - 8192}, {"titled.mp3", "MP3", 128 * MiB + 512 * 1024},
        {"clip.wmv", "WMV", 192 * MiB - 8192},  {"pages.tif", "TIFF", 256 * MiB - 65536},
    };
    TempDir dir;
    const std::string image = dir.file("image.bin");
    makeImage(image, 258 * MiB);
    std::vector<Found> expected;
    for (const auto &row : rows) {
        const std::string bytes = sample(row.sample);
        writeAt(image, row.offset, bytes);
        // Each type appears once, so every counter is 0000. The MP3 is named from its tag title
        // instead.
        const std::string name =
            row.type == std::string("MP3")
                ? "Tone A_B_ test.mp3"
                : std::string("File") + row.type + "-0000." + extensionOf(row.type);
        expected.emplace_back(row.offset, int64_t(bytes.size()), name);
    }
    // EXPECT_EQ below compares in order, so the expected triples are sorted, which with the
    // pointer first means by offset.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(summary(scanImage(image, mediaDetectors()).files), expected);
}

// Patches `bytes` at `at`.
std::string patched(std::string bytes, std::size_t at, const std::string &with) {
    // Overwrites with.size() bytes at at. The length stays the same whenever the patch fits inside
    // bytes.
    bytes.replace(at, with.size(), with);
    return bytes;
}

uint32_t le32At(const std::string &bytes, std::size_t at) {
    // Reads a little-endian 32-bit value at byte at, so at + 4 must not pass the end. The tests
    // use it to read the first TIFF directory's offset at byte 4.
    return le32(reinterpret_cast<const uint8_t *>(bytes.data()) + at);
}

struct RejectRow {
    const char *name;
    std::string file;
};

TEST(MediaDetectors, BrokenHeadersAreRejected) {
    const std::string tiff = sample("little.tif");
    const std::string jpeg = sample("baseline.jpg");
    const std::string png = sample("base.png");
    // The TIFF rows patch inside the first directory: its first two bytes are the entry count, and
    // an entry's type field sits two bytes after its tag, hence directory offset + 4. Written
    // little-endian, "\x01\0\0\x81" is 0x81000001, beyond 2 GiB.
    const RejectRow rows[] = {
        {"bmp with an unknown DIB header size", patched(sample("v3.bmp"), 14, "\x29")},
        {"bmp smaller than its pixel offset",
         patched(sample("v3.bmp"), 2, std::string("\x30\0", 2))},
        {"jpeg APP0 without JFIF", patched(jpeg, 6, "JFIG")},
        {"jpeg unknown first marker", patched(jpeg, 3, "\xe4")},
        {"jpeg segment of length 0", patched(jpeg, 22, std::string("\0\0", 2))},
        {"png signature", patched(png, 1, "p")},
        {"png without IEND", png.substr(0, png.size() - 12)},
        {"gif version", patched(sample("base.gif"), 3, "88a")},
        {"tiff first directory beyond 2 GiB", patched(tiff, 4, "\x01\0\0\x81")},
        {"tiff entry of unknown type", patched(tiff, le32At(tiff, 4) + 4, std::string("\0\0", 2))},
        {"tiff entry count 0", patched(tiff, le32At(tiff, 4), std::string("\0\0", 2))},
        {"ico entry reserved byte", patched(sample("base.ico"), 9, "\x01")},
        {"ico image size 0", patched(sample("base.ico"), 14, std::string("\0\0\0\0", 4))},
        {"emf reserved field", patched(sample("sample.emf"), 58, "\x01")},
        {"crw heap name", patched(sample("canon.crw"), 6, "heap")},
        {"psd uncompressed", sample("flat.psd")},
        {"psd version 2", patched(sample("base.psd"), 5, "\x02")},
        {"riff unknown form", patched(sample("tone.wav"), 8, "XAVE")},
        {"mp3 of fewer than 50 frames", sample("short.mp3")},
        {"mp4 first atom of size 0", patched(sample("clip.mp4"), 0, std::string("\0\0\0\0", 4))},
        {"asf header object of size 0", patched(sample("clip.wmv"), 16, std::string(8, '\0'))},
        {"flv header size below 9", patched(sample("clip.flv"), 5, std::string("\0\0\0\x08", 4))},
        {"swf compressed before version 6", patched(sample("zlib.swf"), 3, "\x05")},
    };
    for (const RejectRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Reseeded for every row, so each broken file sits in the same background of random bytes.
        // That background alone must yield no report either.
        std::mt19937 random(9);
        // The file's rounded length plus 64 KiB keeps the device whole sectors, as scanBytes
        // requires, with room after the file.
        std::string device(sectorsFor(int64_t(row.file.size())) + 64 * 1024, '\0');
        for (char &c : device)
            c = static_cast<char>(random());
        // The file starts at byte 8192, a sector boundary, so each detector sees its header where
        // it looks for one.
        device.replace(8192, row.file.size(), row.file);
        EXPECT_EQ(summary(scanBytes(device, mediaDetectors())), std::vector<Found>());
    }
}

struct NestedRow {
    const char *outer;
    const char *inner;
    int sector; // where the inner file's first sector is written
    const char *type;
};

// A header of a detector's own type inside its last file is not reported;
// the outer file keeps its size.
TEST(MediaDetectors, NothingIsReportedInsideTheDetectorsOwnFile) {
    const NestedRow rows[] = {
        {"v3.bmp", "v5.bmp", 8, "BMP"},         {"noise.jpg", "baseline.jpg", 16, "JPEG"},
        {"noise.png", "base.png", 16, "PNG"},   {"pages.tif", "little.tif", 8, "TIFF"},
        {"sample.emf", "sample.emf", 2, "EMF"}, {"canon.crw", "canon.crw", 4, "CRW"},
        {"tone.wav", "sox.wav", 8, "WAV"},      {"clip.avi", "tone.wav", 20, "AVI"},
        {"clip.mp4", "clip.mp4", 2, "MP4"},     {"clip.wmv", "clip.wmv", 20, "WMV"},
        {"plain.swf", "plain.swf", 1, "SWF"},
    };
    for (const NestedRow &row : rows) {
        SCOPED_TRACE(row.outer + std::string(" holding ") + row.inner);
        const std::string outer = sample(row.outer);
        // Only the inner file's first sector is copied, which is enough to look like a header of
        // the same type.
        const std::string inner = sample(row.inner).substr(0, 512);
        // The 0x55 fill and the 4096 extra bytes give a background after the outer file, rounded
        // to whole sectors.
        std::string device(sectorsFor(int64_t(outer.size())) + 4096, '\x55');
        device.replace(0, outer.size(), outer);
        device.replace(512 * std::size_t(row.sector), inner.size(), inner);
        const std::string name = std::string("File") + row.type + "-0000." + extensionOf(row.type);
        // Exactly one report is expected: the outer file at 0 with its full length. So the inner
        // header neither adds a file nor cuts the outer one short.
        EXPECT_EQ(summary(scanBytes(device, mediaDetectors())),
                  (std::vector<Found>{{0, int64_t(outer.size()), name}}));
    }
}

// Chunk data offsets of a PNG where a whole file of `length` bytes fits at a
// sector boundary.
int64_t sectorInsideChunk(const std::string &png, int64_t length) {
    const auto *p = reinterpret_cast<const uint8_t *>(png.data());
    // Walks the chunks from byte 8, just past the signature. Each chunk is a 4-byte length, a
    // 4-byte type, its data and a 4-byte CRC, and at + 12 keeps the length and type readable. It
    // returns the first sector boundary at or after a chunk's data start from which length bytes
    // still end inside that data. A chunk whose data spans 41 to 9000 gives 512 for an inner file
    // of up to 8488 bytes. It returns -1 when no chunk fits.
    for (int64_t at = 8; at + 12 <= int64_t(png.size());) {
        const int64_t dataStart = at + 8, dataEnd = dataStart + be32(p + at);
        const int64_t boundary = sectorsFor(dataStart);
        if (boundary + length <= dataEnd)
            return boundary;
        at = dataEnd + 4;
    }
    return -1;
}

// Skip offsets are kept per detector: a BMP or a JPEG inside a PNG's image
// data is found as well as the PNG.
TEST(MediaDetectors, OtherDetectorsStillReportInsideAFile) {
    for (const char *innerName : {"tiny.bmp", "baseline.jpg"}) {
        SCOPED_TRACE(innerName);
        std::string png = sample("noise.png");
        const std::string inner = sample(innerName);
        const int64_t at = sectorInsideChunk(png, int64_t(inner.size()));
        // -1 means no chunk of this sample can hold the inner file, which stops this case.
        ASSERT_GT(at, 0);
        png.replace(std::size_t(at), inner.size(), inner);
        std::string device(sectorsFor(int64_t(png.size())) + 4096, '\0');
        device.replace(0, png.size(), png);
        // The first letter is enough to tell the two names apart: "tiny.bmp" is BMP and
        // "baseline.jpg" is JPEG.
        const std::string innerType = innerName[0] == 't' ? "BMP" : "JPEG";
        // The PNG at pointer 0 comes first, then the inner file at its sector. Each is the first
        // of its type, so both counters are 0000.
        const std::vector<Found> expected = {
            {0, int64_t(png.size()), "FilePNG-0000.png"},
            {at, int64_t(inner.size()), "File" + innerType + "-0000." + extensionOf(innerType)}};
        EXPECT_EQ(summary(scanBytes(device, mediaDetectors())), expected);
    }
}

// A smart-scan jump drops the file a streaming detector is following.
TEST(MediaDetectors, ASmartJumpDropsTheFileBeingFollowed) {
    for (const char *name : {"noise.jpg", "noise.png", "noise.gif", "base.psd", "titled.mp3",
                             "clip.mp4", "clip.wmv", "clip.flv", "canon.crw"}) {
        SCOPED_TRACE(name);
        const std::string file = sample(name);
        std::string device(sectorsFor(int64_t(file.size())) + 4096, '\0');
        device.replace(0, file.size(), file);
        // Marks a smart jump at byte 1024, the third sector, while the detector is following the
        // file. Nothing may be reported then.
        EXPECT_EQ(summary(scanBytes(device, mediaDetectors(), 1024)), std::vector<Found>());
        // The same device without a jump gives exactly one file, so the empty result above comes
        // from the jump alone.
        EXPECT_EQ(scanBytes(device, mediaDetectors()).size(), 1u);
    }
}

// The samples `names` end to end, each from a sector boundary, in `size` bytes.
std::string deviceOf(const std::vector<const char *> &names, std::size_t size) {
    // Pads after each sample so the next one starts on a sector boundary. The final resize pads
    // with zeros, or cuts off whatever runs past size.
    std::string device;
    for (const char *name : names) {
        device += sample(name);
        device.resize(std::size_t(sectorsFor(int64_t(device.size()))), '\0');
    }
    device.resize(size, '\0');
    return device;
}

// Two runs in one process offered their sectors in turn, as two scans on two
// threads would be: each detector follows its files in its own run's slot, so
// each run finds what it finds alone.
TEST(MediaDetectors, RunsSideBySideKeepTheirOwnState) {
    constexpr std::size_t Size = 2 * 1024 * 1024;
    const std::string devices[2] = {
        deviceOf({"noise.png", "noise.jpg", "titled.mp3", "clip.mp4", "base.psd"}, Size),
        deviceOf({"noise.jpg", "noise.gif", "noise.png", "clip.flv", "clip.wmv"}, Size)};
    // Each run gets its own scan end and its own initialised detectors, as scanBytes sets up for a
    // single run.
    RunState runs[2];
    for (RunState &run : runs) {
        run.scanEnd = int64_t(Size);
        addDetectors(run, mediaDetectors());
        initDetectors(run);
    }
    // Alternates the two runs sector by sector. If a detector kept its state outside its run, the
    // two devices' files would mix.
    for (int64_t offset = 0; offset < int64_t(Size); offset += 512) {
        for (int i = 0; i < 2; ++i) {
            runs[i].currentOffset = offset;
            const auto *bytes = reinterpret_cast<const uint8_t *>(devices[i].data());
            // Same arguments as in scanBytes: the sector's bytes, what is left of the device from
            // here, and its offset.
            offerSector(runs[i], Sector{bytes + offset, int64_t(Size) - offset, offset});
        }
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::vector<FoundFile> files;
        for (const auto &[pointer, file] : runs[i].signatureFiles)
            files.push_back(file);
        const std::vector<Found> alone = summary(scanBytes(devices[i], mediaDetectors()));
        // Each device holds five samples, and alone each scan must report all five. The
        // interleaved run must then match it triple for triple, in the same order.
        EXPECT_EQ(alone.size(), 5u);
        EXPECT_EQ(summary(files), alone);
    }
}

// The media detectors keep their place in the engine's order: it numbers
// the types and decides who sees a position first. A forensic search runs
// none of them.
TEST(MediaDetectors, RegistrationOrder) {
    const DetectorList media = mediaDetectors();
    DetectorList registered;
    registerDetectors(registered, false);
    DetectorList ours;
    // Filters the registered list down to the media detectors, keeping registration order. It must
    // equal mediaDetectors' order exactly.
    for (const Detector *detector : registered)
        if (std::find(media.begin(), media.end(), detector) != media.end())
            ours.push_back(detector);
    EXPECT_EQ(ours, media);
    // With true, the registered list must not contain any media detector.
    registerDetectors(registered, true);
    for (const Detector *detector : registered)
        EXPECT_EQ(std::find(media.begin(), media.end(), detector), media.end());
}

} // namespace
} // namespace qzr::test
