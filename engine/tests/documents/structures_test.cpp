// Formats built byte by byte from their documented structure (RAR, ACCDB,
// DBX, NK2, xBase tables and others no packaged program writes), and the
// structural cases of the other detectors: how each file is sized, when it is
// dropped, and that every walk over a chain of headers ends.
#include "builders.h"
#include "bytes.h"
#include "docscan.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace qzr::test {
namespace {

using Found = std::tuple<int64_t, int64_t, std::string>; // pointer, size, extension

std::vector<Found> found(const std::string &image) {
    std::vector<Found> out;
    for (const FoundFile &file : scanBytes(image, allDetectors()))
        out.emplace_back(file.pointer, file.size, extensionOf(file));
    return out;
}

// A size of Whole - n stands for the file's size less n bytes.
constexpr int64_t Whole = -1;

const std::string Filler = randomBytes(600, 77); // stored data between the entries

struct Row {
    const char *name;
    std::function<std::string()> file;
    std::vector<Found> expected; // pointers relative to the file's placement
};

constexpr int64_t At = 4096; // where each file is placed, after zeros

const Row Rows[] = {
    // RAR
    {"rar of two files",
     [] {
         return rarArchive({{"a.txt", Filler}, {"b.bin", randomBytes(3000, 2)}});
     },
     {{0, Whole, "rar"}}},
    {"rar with a 64-bit packed size is dropped",
     [] {
         return rarArchive({{"a.txt", Filler, 0x8100}});
     },
     {}},
    {"rar without its end block is dropped",
     [] {
         return rarArchive({{"a.txt", Filler}}, false);
     },
     {}},
    {"rar block with header size 0 ends the walk",
     [] {
         std::string archive = rarArchive({{"a.txt", Filler}});
         archive.replace(20 + 5, 2, le16s(0)); // the file header's size
         return archive;
     },
     {}},
    // ACCDB
    {"accdb ends at the first page that is none of its own",
     [] {
         return accdb({1, 2, 4, 5}) + std::string(4096, '\0');
     },
     {{0, 5 * 4096, "accdb"}}},
    {"accdb page of type 6 drops it",
     [] {
         return accdb({1, 6, 1}) + std::string(4096, '\0');
     },
     {}},
    {"accdb of the header page alone is dropped",
     [] { return accdb({}) + std::string(4096, '\0'); },
     {}},
    {"accdb followed by another database",
     [] {
         return accdb({1, 1}) + accdb({1}) + std::string(4096, '\0');
     },
     {{0, 3 * 4096, "accdb"}, {3 * 4096, 2 * 4096, "accdb"}}},
    // DBX, NK2, DBF, 7z, SQLite
    {"dbx message store", [] { return dbx(8192, 0xC5); }, {{0, Whole, "dbx"}}},
    {"dbx with an unknown class is no store", [] { return dbx(8192, 0xC4); }, {}},
    {"nk2 of two rows", [] { return nk2(); }, {{0, Whole, "nk2"}}},
    {"nk2 with an unknown property type is dropped", [] { return nk2(0x1E); }, {}},
    {"dbf table", [] { return dbf(40); }, {{0, Whole, "dbf"}}},
    {"dbf without records is no table", [] { return dbf(0); }, {}},
    {"sqlite with 64 KiB pages",
     [] {
         std::string db = std::string("SQLite format 3\0", 16) + std::string("\x00\x01", 2);
         db.resize(28, '\0');
         return db + std::string("\x00\x00\x00\x02", 4);
     },
     {{0, 2 * 65536, "db"}}},
    // ZIP family, by the first entry
    {"zip of OpenDocument text",
     [] {
         return storedZip(
             {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", Filler}});
     },
     {{0, Whole, "odt"}}},
    {"zip with a Krita image",
     [] {
         return storedZip({{"mimetype", "application/x-krita"}});
     },
     {{0, Whole, "kra"}}},
    {"zip with an unlisted mimetype",
     [] {
         return storedZip({{"mimetype", "application/x-other"}});
     },
     {{0, Whole, "zip"}}},
    {"zip of a spreadsheet in Office Open XML",
     [] {
         return storedZip({{"[Content_Types].xml", Filler}, {"xl/workbook.xml", Filler}});
     },
     {{0, Whole, "xlsx"}}},
    {"zip of a text document in Office Open XML",
     [] {
         return storedZip({{"[Content_Types].xml", Filler}, {"word/document.xml", Filler}});
     },
     {{0, Whole, "docx"}}},
    {"zip of a song",
     [] {
         return storedZip({{"Song.xml", Filler}});
     },
     {{0, Whole, "xrns"}}},
    {"zip of a home plan",
     [] {
         return storedZip({{"Home", Filler}});
     },
     {{0, Whole, "sh3d"}}},
    {"zip of a Java archive",
     [] {
         return storedZip({{"META-INF/", ""}, {"a.class", Filler}});
     },
     {{0, Whole, "jar"}}},
    {"zip of a Keynote file",
     [] {
         return storedZip({{"a.bin", Filler}, {"index.apxl", Filler}});
     },
     {{0, Whole, "key"}}},
    {"zip with a comment keeps it",
     [] {
         return storedZip({{"a.txt", Filler}}, "archive comment");
     },
     {{0, Whole, "zip"}}},
    // Text markup
    {"html with a CR LF after its end",
     [] { return "<html><body>" + std::string(900, 'w') + "</body></html>\r\n"; },
     {{0, Whole, "html"}, {0, Whole, "xml"}}},
    {"bookmark file ends at its outer list",
     [] {
         return std::string("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n") +
                std::string(700, 'b') + "\n<DL><p>inner</DL><p>\n" + std::string(300, 'c') +
                "\n</DL><p>\n";
     },
     {{0, Whole, "htm"}}},
    {"xml in UTF-16",
     [] {
         return "\xFF\xFE" +
                utf16("<?xml version=\"1.0\"?>\n<catalog>" + std::string(700, 'x') + "</catalog>");
     },
     {{0, Whole, "xml"}}},
    {"xml whose root name has a bad character",
     [] { return "<a$b>" + std::string(700, 'x') + "</a$b>"; },
     {}},
    // RTF
    {"rtf whose braces balance in a later sector, with escaped braces",
     [] {
         return "{\\rtf1{\\fonttbl{\\f0 Serif;}}" + std::string(1000, 'r') +
                " \\{ literal \\} {\\b x}" + std::string(300, 's') + "}";
     },
     {{0, Whole, "rtf"}}},
    {"rtf followed by a stray brace in its last sector",
     [] { return std::string("{\\rtf1 short}") + "{ stale"; },
     {{0, 13, "rtf"}}},
    // PDF
    {"pdf made with Illustrator",
     [] {
         return std::string("%PDF-1.5\n1 0 obj\n<</Illustrator 1>>\nendobj\n") +
                std::string(800, 'p') + "\n%%EOF\r\n";
     },
     {{0, Whole, "ai"}}},
};

TEST(DocumentStructures, SizedFromTheirStructure) {
    for (const Row &row : Rows) {
        SCOPED_TRACE(row.name);
        const std::string file = row.file();
        const std::string image = std::string(At, '\0') + file + std::string(8192, '\0');
        std::vector<Found> expected;
        for (const auto &[pointer, size, extension] : row.expected)
            expected.emplace_back(At + pointer, size + (size < 0 ? int64_t(file.size()) + 1 : 0),
                                  extension);
        std::vector<Found> actual = found(image);
        std::sort(actual.begin(), actual.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(actual, expected);
    }
}

// A chain of FAT entries that loops back on itself ends the walk over the
// directory; the document is still sized and typed.
TEST(DocumentStructures, CompoundFileWithALoopingDirectoryChain) {
    std::string doc = sample("sample.doc");
    const uint32_t dirStart = le32(reinterpret_cast<const uint8_t *>(doc.data()) + 48);
    const uint32_t fatSector = le32(reinterpret_cast<const uint8_t *>(doc.data()) + 76);
    doc.replace(std::size_t(fatSector + 1) * 512 + dirStart * 4, 4, le32s(dirStart));
    const std::vector<Found> expected = {{0, int64_t(doc.size()), "doc"}};
    EXPECT_EQ(found(doc + std::string(4096, '\0')), expected);
}

// A DIFAT chain that points to itself cannot supply more FAT sectors than it
// holds: the walk stops at the header's DIFAT count.
TEST(DocumentStructures, CompoundFileWithALoopingDifat) {
    std::string cf = sample("sample.doc");
    cf.replace(44, 4, le32s(2000));      // more FAT sectors than the header lists
    cf.replace(68, 4, le32s(1));         // DIFAT at sector 1 ...
    cf.replace(72, 4, le32s(100000));    // ... claimed 100000 times
    cf.replace(1024 + 508, 4, le32s(1)); // whose last entry links itself
    EXPECT_TRUE(found(cf + std::string(4096, '\0')).empty());
}

// Compound files found by a directory entry name.
TEST(DocumentStructures, CompoundFileTypeFromTheDirectory) {
    struct EntryRow {
        const char *entry;
        const char *extension;
    };
    const EntryRow entries[] = {
        {"VisioDocument", "vsd"}, {"Workbook", "xls"}, {"__nameid_version1.0", "msg"}};
    const std::string doc = sample("sample.doc");
    const uint32_t dirStart = le32(reinterpret_cast<const uint8_t *>(doc.data()) + 48);
    for (const EntryRow &row : entries) {
        SCOPED_TRACE(row.entry);
        std::string cf = doc;
        // Rename the directory's second entry.
        const std::size_t entry = std::size_t(dirStart + 1) * 512 + 128;
        std::string name = utf16(row.entry);
        name.resize(64, '\0');
        cf.replace(entry, 64, name);
        cf.replace(entry + 64, 2, le16s(uint16_t(2 * (std::string(row.entry).size() + 1))));
        ASSERT_FALSE(found(cf).empty());
        EXPECT_EQ(std::get<2>(found(cf).front()), row.extension);
    }
}

// A sector that only looks like the start of a document does not hide the
// documents after it: binary data is no document, and a declared document
// takes over from a candidate whose end never came.
TEST(DocumentStructures, XmlAfterALookAlikeStart) {
    const std::string declared = sample("sample.xml");
    const std::string undeclared = declared.substr(declared.find('\n') + 1);
    struct LookAlikeRow {
        const char *name;
        std::string lookAlike;
        std::string document;
    };
    const LookAlikeRow rows[] = {
        {"binary data opening with a name", "<abc " + randomBytes(507, 9), undeclared},
        {"an element whose end never comes", "<div class=\"x\">" + std::string(600, 't'), declared},
    };
    for (const LookAlikeRow &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string before = sectorPadded(row.lookAlike) + randomBytes(4096, 4);
        const std::string image = before + row.document + std::string(4096, '\0');
        const std::vector<Found> expected = {
            {int64_t(before.size()), int64_t(row.document.size()), "xml"}};
        EXPECT_EQ(found(image), expected);
    }
}

} // namespace
} // namespace qzr::test
