// Documents, archives and databases written by real programs, placed between
// random data: each is found at its offset with its exact size and type.
#include "docscan.h"
#include "runmode.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace qzr::test {
namespace {

struct SampleRow {
    const char *file;
    const char *extension; // of the record expected at the sample's offset
};

const SampleRow Samples[] = {
    {"sample.pdf", "pdf"},   {"sample.ps", "ps"},     {"sample.rtf", "rtf"},
    {"sample.docx", "docx"}, {"sample.xlsx", "xlsx"}, {"sample.pptx", "pptx"},
    {"sample.odt", "odt"},   {"sample.ods", "ods"},   {"sample.odp", "odp"},
    {"sample.zip", "zip"},   {"sample.jar", "jar"},   {"sample.7z", "7z"},
    {"sample.doc", "doc"},   {"sample.xls", "xls"},   {"sample.ppt", "ppt"},
    {"sample.db", "db"},     {"sample.html", "html"}, {"sample.xml", "xml"},
    {"sample.sh", "sh"},     {"sample.c", "c"},       {"sample.svg", "svg"},
};

constexpr int64_t Gap = 64 * 1024;

std::optional<FoundFile> foundAt(const std::vector<FoundFile> &files, int64_t pointer,
                                 const std::string &extension) {
    for (const FoundFile &file : files) {
        if (file.pointer == pointer && extensionOf(file) == extension)
            return file;
    }
    return std::nullopt;
}

// Random data, the file, zeros up to the next sector, random data: as a file
// system leaves a file among others.
std::string placed(const std::string &file, uint32_t seed) {
    return randomBytes(Gap, seed) + sectorPadded(file) + randomBytes(Gap, seed + 1);
}

TEST(DocumentSamples, FoundWithTheirSizeAndType) {
    uint32_t seed = 1;
    for (const SampleRow &row : Samples) {
        SCOPED_TRACE(row.file);
        const std::string file = sample(row.file);
        const auto found =
            foundAt(scanBytes(placed(file, seed += 2), allDetectors()), Gap, row.extension);
        ASSERT_TRUE(found) << "no ." << row.extension << " record at the sample";
        EXPECT_EQ(found->size, int64_t(file.size()));
    }
}

// One image through the scan loop itself: every sample behind the other,
// separated by random data.
TEST(DocumentSamples, AllFoundByTheScanLoop) {
    TempDir dir;
    std::string image;
    std::vector<int64_t> offsets;
    uint32_t seed = 100;
    for (const SampleRow &row : Samples) {
        image += randomBytes(Gap, seed++);
        offsets.push_back(int64_t(image.size()));
        image += sectorPadded(sample(row.file));
    }
    image += randomBytes(Gap, seed);
    writeFile(dir.file("image.bin"), image);
    const ScanOutcome outcome = scanImage(dir.file("image.bin"), allDetectors());
    for (std::size_t i = 0; i < std::size(Samples); ++i) {
        SCOPED_TRACE(Samples[i].file);
        const auto found = foundAt(outcome.files, offsets[i], Samples[i].extension);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->size, int64_t(sample(Samples[i].file).size()));
    }
}

// An incremental update appends objects after the first "%%EOF": the file
// ends at the last one.
TEST(DocumentSamples, PdfWithIncrementalUpdateEndsAtItsLastEof) {
    const std::string update =
        "1 0 obj\n<< /Type /Catalog >>\nendobj\nxref\n0 1\n0000000000 65535 f \n"
        "trailer\n<< /Size 1 >>\nstartxref\n0\n%%EOF\n";
    const std::string file = sample("sample.pdf") + update;
    const auto found = foundAt(scanBytes(placed(file, 7), allDetectors()), Gap, "pdf");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size, int64_t(file.size()));
}

struct BrokenRow {
    const char *name;
    const char *file;
    const char *extension;
    std::string (*damage)(std::string file);
};

void patch(std::string &file, std::size_t at, const std::string &bytes) {
    file.replace(at, bytes.size(), bytes);
}

// Each damage removes what the detector needs to size the file.
const BrokenRow Broken[] = {
    {"pdf without its end", "sample.pdf", "pdf",
     [](std::string f) { return f.substr(0, f.rfind("%%EOF")); }},
    {"zip without its central directory end", "sample.zip", "zip",
     [](std::string f) { return f.substr(0, f.rfind("PK\x05\x06")); }},
    {"docx cut in the middle", "sample.docx", "docx",
     [](std::string f) { return f.substr(0, f.size() / 2); }},
    {"7z with an empty closing header", "sample.7z", "7z",
     [](std::string f) { return patch(f, 20, le64s(0)), f; }},
    {"sqlite with no pages", "sample.db", "db",
     [](std::string f) { return patch(f, 28, std::string(4, '\0')), f; }},
    {"doc whose FAT lies beyond 64 MiB", "sample.doc", "doc",
     [](std::string f) { return patch(f, 76, le32s(0x200000)), f; }},
    {"doc with no FAT", "sample.doc", "doc",
     [](std::string f) { return patch(f, 44, le32s(0)), f; }},
    {"xml without its closing tag", "sample.xml", "xml",
     [](std::string f) { return f.substr(0, f.rfind("</inventory>")); }},
};

TEST(DocumentSamples, BrokenFilesAreNotReported) {
    for (const BrokenRow &row : Broken) {
        SCOPED_TRACE(row.name);
        const std::string file = row.damage(sample(row.file));
        EXPECT_FALSE(foundAt(scanBytes(placed(file, 11), allDetectors()), Gap, row.extension));
    }
}

// A PDF whose end was overwritten does not hide the next one.
TEST(DocumentSamples, PdfAfterATruncatedPdfIsFound) {
    const std::string pdf = sample("sample.pdf");
    const std::string cut = sectorPadded(pdf.substr(0, pdf.size() / 2));
    const std::string image = cut + sectorPadded(pdf) + randomBytes(Gap, 3);
    const auto found = foundAt(scanBytes(image, allDetectors()), int64_t(cut.size()), "pdf");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size, int64_t(pdf.size()));
}

// A forensic search reports only the compound documents and text files that
// hold the search text.
TEST(DocumentSamples, ForensicSearchKeepsFilesWithTheText) {
    const std::string image =
        placed(sample("sample.doc") + std::string(Gap, '\0') + sample("sample.sh"), 5);
    const int64_t script = Gap + int64_t(sample("sample.doc").size()) + Gap;
    const auto search = [&](const std::string &text) {
        return scanBytes(image, allDetectors(true), ScanOptions{ModeForensic, text});
    };
    const std::vector<FoundFile> hits = search("laboratory");
    EXPECT_TRUE(foundAt(hits, Gap, "doc"));
    EXPECT_TRUE(foundAt(hits, script, "sh"));
    EXPECT_TRUE(search("words that are in no file").empty());
    EXPECT_TRUE(foundAt(search("part 30 is listed"), script, "sh"));
    EXPECT_FALSE(foundAt(search("part 30 is listed"), Gap, "doc"));
}

// Detectors that follow a file drop it when a smart-scan jump lands inside
// it: the bytes jumped over were never seen.
TEST(DocumentSamples, AJumpInsideAFileDropsIt) {
    for (const char *name : {"sample.pdf", "sample.docx", "sample.sh"}) {
        SCOPED_TRACE(name);
        const std::string file = sample(name);
        const std::string image = placed(file, 21);
        const std::string extension = std::string(name).substr(7);
        EXPECT_TRUE(foundAt(scanBytes(image, allDetectors()), Gap, extension));
        const ScanOptions jump{0, "", Gap + 512};
        EXPECT_FALSE(foundAt(scanBytes(image, allDetectors(), jump), Gap, extension));
    }
}

} // namespace
} // namespace qzr::test
