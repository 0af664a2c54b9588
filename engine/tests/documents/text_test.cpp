// The text detector: the type from the first sector (or the last bytes), the
// end at the first byte that is not text, the files it never reports, and
// that it stays out of other detectors' files.
#include "detectors/documents.h"
#include "docscan.h"

#include <gtest/gtest.h>

namespace qzr::test {
namespace {

// Lines of prose that make a file long enough to report.
std::string prose(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += "The quick brown fox jumps over the lazy dog, again and again.\n";
    text.resize(bytes);
    return text;
}

struct TextRow {
    const char *name;
    std::string text;
    const char *extension; // "" when nothing is reported
};

const TextRow Rows[] = {
    {"bash script", "#!/bin/bash\n" + prose(700), "sh"},
    {"python script", "#!/usr/bin/env python3\n" + prose(700), "py"},
    {"perl script", "#!/usr/bin/perl -w\n" + prose(700), "pl"},
    {"play list", "#EXTM3U\n" + prose(700), "m3u"},
    {"internet shortcut", "[InternetShortcut]\r\nURL=http://example.org/\r\n" + prose(700), "url"},
    {"registry export", "REGEDIT4\r\n" + prose(700), "reg"},
    {"MySQL dump", "-- MySQL dump 10.13\n" + prose(700), "sql"},
    {"cue sheet", "FILE \"album.wav\" WAVE\n" + prose(700), "cue"},
    {"autorun anywhere in the first sector",
     "; disc\r\n[autorun]\r\nopen=setup.exe\r\n" + prose(700), "inf"},
    {"ini section", "[Settings]\nkey=value\n" + prose(700), "ini"},
    {"C source", "/* a */\n#include <stdio.h>\n" + prose(700), "c"},
    {"PHP page", "<?php echo 1; ?>\n" + prose(700), "php"},
    {"TeX document", "\\documentclass{article}\n\\begin{document}\n" + prose(700), "tex"},
    {"Java source", "class A {\n    private static int x;\n" + prose(700), "java"},
    {"a comment makes a header", "/* style */\n" + prose(700), "h"},
    {"JSON", "{\"key\": 1,\n" + prose(700), "json"},
    {"SVG by its last bytes", prose(700) + "</svg>\n", "svg"},
    {"relationships by their last bytes", prose(700) + "</Relationships>", "rels"},
    {"UTF-8 letters do not end a text",
     "#!/bin/sh\n" + prose(300) + "caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC\n" + prose(400), "sh"},
    {"plain text is never reported", prose(3000), ""},
    {"comma-separated text is never reported", "a,b,c\n1,2,3\n" + prose(700), ""},
    {"a typed file of exactly 512 bytes", "#!/bin/sh\n" + prose(502), "sh"},
    {"a typed file of 511 bytes", "#!/bin/sh\n" + prose(501), ""},
    {"a script that does not begin a sector of text", "#!/bin/sh\n\x01" + prose(700), ""},
};

TEST(TextDetector, TypesAndSizes) {
    for (const TextRow &row : Rows) {
        SCOPED_TRACE(row.name);
        // Zeros before, and a NUL byte right after the text.
        const std::string image = std::string(1024, '\0') + row.text + std::string(1024, '\0');
        const std::vector<FoundFile> files = scanBytes(image, {&TextDetector});
        if (*row.extension == '\0') {
            EXPECT_TRUE(files.empty());
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].pointer, 1024);
        EXPECT_EQ(files[0].size, int64_t(row.text.size()));
        EXPECT_EQ(extensionOf(files[0]), row.extension);
    }
}

// A binary byte ends the text in the middle of a sector; the text after it
// is not part of the file.
TEST(TextDetector, EndsAtTheFirstBinaryByte) {
    const std::string script = "#!/bin/sh\n" + prose(1200);
    const std::string image = script + "\x02" + prose(2000) + std::string(512, '\0');
    const std::vector<FoundFile> files = scanBytes(image, {&TextDetector});
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files[0].pointer, 0);
    EXPECT_EQ(files[0].size, int64_t(script.size()));
}

// Inside another detector's file the text detector neither starts nor goes
// on: a script stored in an Outlook Express store is the store's data.
TEST(TextDetector, StaysOutOfOtherFiles) {
    std::string store = std::string(
        "\xCF\xAD\x12\xFE\xC5\xFD\x74\x6F\x66\xE3\xD1\x11\x9A\x4E\x00\xC0\x4F\xA3\x09\xD4", 20);
    store.resize(124, '\0');
    store += le32s(8192);
    store.resize(512, '\0');
    const std::string script = "#!/bin/bash\n" + prose(3000);
    store += script;
    store.resize(8192, '\0');
    const std::string image = store + script + std::string(512, '\0');
    const std::vector<FoundFile> files = scanBytes(image, {&DbxDetector, &TextDetector});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(extensionOf(files[0]), "dbx");
    EXPECT_EQ(files[1].pointer, 8192);
    EXPECT_EQ(extensionOf(files[1]), "sh");

    // A PDF header (text bytes) in the middle of a script ends the script's
    // candidate: the bytes from there on are the PDF's.
    const std::string pdf = "%PDF-1.4\n" + prose(1000) + "\n%%EOF\n";
    const std::string image2 = sectorPadded("#!/bin/bash\n" + prose(2000)).substr(0, 1024) + pdf;
    const std::vector<FoundFile> inner =
        scanBytes(image2 + std::string(512, '\0'), {&PdfDetector, &TextDetector});
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(extensionOf(inner[0]), "pdf");
}

} // namespace
} // namespace qzr::test
