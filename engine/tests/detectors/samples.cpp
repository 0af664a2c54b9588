#include "samples.h"

#include "bytes.h"
#include "detectors/imagemedia.h"
#include "runstate.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>

namespace qzr::test {

namespace {

std::string randomBytes(std::size_t length, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (char &c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

// An enhanced metafile: the header record (type 1, " EMF" signature, total
// size), some records, and the end-of-file record (type 14).
std::string emfFile() {
    std::string body = randomBytes(3000, 7);
    std::string file;
    const uint32_t headerSize = 88;
    const uint32_t total = headerSize + uint32_t(body.size()) + 20;
    putLe(file, 1, 4);
    putLe(file, headerSize, 4);
    file.append(32, '\0');   // bounds and frame
    file += " EMF";          // signature
    putLe(file, 0x10000, 4); // version
    putLe(file, total, 4);   // file size
    putLe(file, 3, 4);       // records
    putLe(file, 1, 2);       // handles
    putLe(file, 0, 2);       // reserved
    file.append(headerSize - file.size(), '\0');
    file += body;
    putLe(file, 14, 4); // EMR_EOF
    putLe(file, 20, 4);
    file.append(12, '\0');
    return file;
}

// A CIFF heap file: the 26-byte header, raw data, the image properties heap
// (tag 0x300A) and the root table with its offset as the last four bytes.
std::string ciffFile(const char *kind) {
    std::string file = "II";
    putLe(file, 26, 4);
    file += kind;
    putLe(file, 0x00010002, 4);
    file.append(8, '\0');
    const std::string raw = randomBytes(5000, 11);
    const std::string props = randomBytes(300, 12);
    file += raw + props;
    putLe(file, 2, 2); // records
    putLe(file, 0x2005, 2);
    putLe(file, raw.size(), 4);
    putLe(file, 0, 4);
    putLe(file, 0x300a, 2);
    putLe(file, props.size(), 4);
    putLe(file, raw.size(), 4);
    putLe(file, raw.size() + props.size(), 4); // table offset within the heap
    return file;
}

// A Flash movie: signature, version, length, then the body. For a compressed
// movie the length is that of the uncompressed movie.
std::string swfFile(char signature, uint8_t version, uint32_t length, std::size_t stored) {
    std::string file{signature, 'W', 'S', static_cast<char>(version)};
    putLe(file, length, 4);
    file += randomBytes(stored - 10, 13);
    file.append(2, '\0'); // End tag
    return file;
}

// A CorelDRAW drawing: a RIFF form "CDR9" with a version chunk and data.
std::string cdrFile() {
    std::string chunks = "vrsn";
    putLe(chunks, 2, 4);
    putLe(chunks, 900, 2);
    chunks += "LIST";
    const std::string data = randomBytes(2000, 14);
    putLe(chunks, data.size() + 4, 4);
    chunks += "doc " + data;
    std::string file = "RIFF";
    putLe(file, chunks.size() + 4, 4);
    return file + "CDR9" + chunks;
}

// A cursor: ImageMagick's icon with the resource type 2 and a hot spot in
// place of the planes and bit count of each entry.
std::string cursorFile(std::string icon) {
    const uint16_t count = le16(reinterpret_cast<const uint8_t *>(icon.data()) + 4);
    icon[2] = 2;
    for (uint16_t i = 0; i < count; ++i)
        icon.replace(6 + 16 * std::size_t(i) + 4, 4, std::string("\x05\0\x05\0", 4));
    return icon;
}

// A TIFF with the CR2 marker at bytes 8..11 (the pixels of an uncompressed
// strip written by ImageMagick).
std::string cr2File(std::string tiff) {
    tiff.replace(8, 4, std::string("CR\x02\x00", 4));
    return tiff;
}

class SampleFolder {
public:
    SampleFolder() {
        const std::string command = std::string(QZR_MAKE_SAMPLES) + " " + m_dir.path();
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("make-samples.sh failed");
        writeFile(m_dir.file("sample.emf"), emfFile());
        writeFile(m_dir.file("canon.crw"), ciffFile("HEAPCCDR"));
        writeFile(m_dir.file("sample.ciff"), ciffFile("HEAPJPGM"));
        writeFile(m_dir.file("plain.swf"), swfFile('F', 8, 1500, 1500));
        writeFile(m_dir.file("zlib.swf"), swfFile('C', 10, 4000, 1200));
        writeFile(m_dir.file("draw.cdr"), cdrFile());
        writeFile(m_dir.file("pointer.cur"), cursorFile(readFile(m_dir.file("base.ico"))));
        writeFile(m_dir.file("canon.cr2"), cr2File(readFile(m_dir.file("little.tif"))));
    }
    std::string file(const std::string &name) const { return m_dir.file(name); }

private:
    TempDir m_dir;
};

} // namespace

std::string sample(const std::string &name) {
    static const SampleFolder folder;
    const std::string bytes = readFile(folder.file(name));
    EXPECT_FALSE(bytes.empty()) << "no sample " << name;
    return bytes;
}

DetectorList mediaDetectors() {
    return {&BmpDetector, &JpegDetector, &PngDetector, &GifDetector,  &TiffDetector,
            &IcoDetector, &EmfDetector,  &CrwDetector, &RiffDetector, &Mp3Detector,
            &Mp4Detector, &AsfDetector,  &FlvDetector, &SwfDetector,  &PsdDetector};
}

std::string extensionOf(const std::string &typeName) {
    for (const Detector *detector : mediaDetectors())
        for (const FileType &type : detector->types)
            if (typeName == type.name)
                return type.extension;
    ADD_FAILURE() << "unknown type " << typeName;
    return {};
}

std::vector<FoundFile> scanBytes(const std::string &device, const DetectorList &detectors,
                                 int64_t jumpAt) {
    const std::size_t size = device.size();
    EXPECT_EQ(size % 512, 0u);
    const auto buffer = std::make_unique<uint8_t[]>(size);
    std::memcpy(buffer.get(), device.data(), size);
    RunState run;
    run.scanEnd = int64_t(size);
    addDetectors(run, detectors);
    initDetectors(run);
    for (int64_t offset = 0; offset < int64_t(size); offset += 512) {
        run.currentOffset = offset;
        run.smartJumped = offset == jumpAt;
        offerSector(run, Sector{buffer.get() + offset, int64_t(size) - offset, offset});
    }
    std::vector<FoundFile> files;
    for (const auto &[pointer, file] : run.signatureFiles)
        files.push_back(file);
    return files;
}

} // namespace qzr::test
