/*
 * Unit tests for the engine's record encoders and small text parsers. They cover the .dat record
 * byte layout and its name cut, the state record round trip, the fixed-width device header, 64-bit
 * scan-end arithmetic, and decimal parsing. Most tests are tables, and SCOPED_TRACE names the row
 * that fails. The shared sample record gives every field a distinct value, so a field written at
 * the wrong offset shows up.
 */
#include "bytes.h"
#include "engine.h"
#include "foundfile.h"
#include "text.h"

#include <gtest/gtest.h>

namespace qzr {
namespace {

// The pointer has a different byte in every position, so a byte-order or offset error in the
// encoder changes the decoded value. volumeStart -1 checks that a negative value survives as its
// 64-bit two's complement.
FoundFile sampleFile(std::string name) {
    FoundFile file;
    file.pointer = 0x0102030405060708;
    file.size = 4096;
    file.dataOffset = 77;
    file.volumeStart = -1;
    file.created = 1;
    file.modified = 2;
    file.accessed = 3;
    file.index = 9;
    file.parent = 5;
    file.setName(std::move(name));
    file.deleted = 1;
    return file;
}

// The layout is pointer (8), size (8), name length (2), the name with its NUL (n), volumeStart and
// three timestamps (8 each), a reserved byte and the deleted byte. dataOffset, index and parent
// from sampleFile take no bytes here.
TEST(DatRecord, Layout) {
    const std::string record = datRecord(sampleFile("FileBMP-0002.bmp"));
    const auto *p = reinterpret_cast<const uint8_t *>(record.data());
    const std::size_t n = 17; // name and its NUL
    // For the 16-character sample name, n is 17, so the record is 8 + 8 + 2 + 17 + 32 + 2 = 69
    // bytes.
    ASSERT_EQ(record.size(), 8 + 8 + 2 + n + 8 * 4 + 2);
    EXPECT_EQ(le64(p), 0x0102030405060708u);
    EXPECT_EQ(le64(p + 8), 4096u);
    EXPECT_EQ(le16(p + 16), n);
    EXPECT_EQ(std::string(record.data() + 18, n), std::string("FileBMP-0002.bmp\0", n));
    // Casting back to int64_t shows that -1 was stored as all ones, not clamped to 0.
    EXPECT_EQ(int64_t(le64(p + 18 + n)), -1); // volumeStart
    EXPECT_EQ(le64(p + 26 + n), 1u);
    EXPECT_EQ(le64(p + 34 + n), 2u);
    EXPECT_EQ(le64(p + 42 + n), 3u);
    EXPECT_EQ(p[50 + n], 0); // reserved
    EXPECT_EQ(p[51 + n], 1); // deleted
}

// n always counts the NUL, so at most 259 name bytes survive. Every record is 18 leading bytes, n
// name bytes and 34 trailing bytes. An empty name still gets its NUL, giving n = 1.
TEST(DatRecord, NameLengths) {
    struct Row {
        const char *name;
        std::string input;
        std::size_t expectedN;
    } rows[] = {
        {"empty name", "", 1},
        {"259 characters", std::string(259, 'a'), 260},
        {"260 characters are cut", std::string(260, 'a'), 260},
        {"1000 characters are cut", std::string(1000, 'a'), 260},
        // 258 ASCII bytes then a 2-byte character: the character would end
        // at byte 260, so it is dropped whole.
        {"cut at a character boundary", std::string(258, 'a') + "\xC3\xA9", 259},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FoundFile file;
        file.name = row.input; // unchecked, as a path builder may leave it
        const std::string record = datRecord(file);
        const auto *p = reinterpret_cast<const uint8_t *>(record.data());
        EXPECT_EQ(le16(p + 16), row.expectedN);
        EXPECT_EQ(record.size(), 18 + row.expectedN + 34);
        // The byte before the trailing fields is the terminator, even after a cut.
        EXPECT_EQ(record[18 + row.expectedN - 1], '\0');
    }
}

// Whatever the name length, from empty to 259 bytes, the state record has the fixed size
// StateRecordSize. Parsing it must give back an equal FoundFile, including isDirectory and
// pathDone, which the .dat layout does not carry.
TEST(StateRecord, RoundTrip) {
    for (const std::string &name :
         {std::string(), std::string("a\\b\\c.txt"), std::string(259, 'z')}) {
        FoundFile file = sampleFile(name);
        file.isDirectory = true;
        file.pathDone = true;
        std::string out;
        appendStateRecord(out, file);
        ASSERT_EQ(out.size(), StateRecordSize);
        EXPECT_EQ(parseStateRecord(reinterpret_cast<const uint8_t *>(out.data())), file);
    }
}

// The header is always 32 bytes: "sdb" is padded with 29 NULs, and a 40-character name keeps only
// its first 32.
TEST(DeviceHeader, CutAndPadded) {
    EXPECT_EQ(deviceHeader("sdb"), std::string("sdb") + std::string(29, '\0'));
    EXPECT_EQ(deviceHeader(std::string(40, 'x')), std::string(32, 'x'));
}

// computeScanEnd returns upto percent of the size, rounded down: 1001 at 50 gives 500. upto 0
// means the smaller of the size and 128 MiB. At 99 percent, 18,000,000,000,512 gives
// 17,820,000,000,506.88, which must floor to ...506. At 100 percent, INT64_MAX - 511 must come
// back unchanged, although multiplying it by 100 would not fit in int64_t.
TEST(ScanEnd, SixtyFourBitArithmetic) {
    constexpr int64_t MiB = 1 << 20;
    struct Row {
        const char *name;
        int64_t size;
        int32_t upto;
        int64_t expected;
    } rows[] = {
        {"whole device", 1000 * MiB, 100, 1000 * MiB},
        {"half", 1001, 50, 500},
        {"upto 0 caps at 128 MiB", 1000 * MiB, 0, 128 * MiB},
        {"upto 0 on a small device", 5 * MiB, 0, 5 * MiB},
        {"empty device", 0, 100, 0},
        // 18 TB + 1 sector: single precision would be off by megabytes.
        {"large disk keeps its tail", 18'000'000'000'512, 100, 18'000'000'000'512},
        {"large disk, 99 percent", 18'000'000'000'512, 99, 17'820'000'000'506},
        {"near the 64-bit limit", INT64_MAX - 511, 100, INT64_MAX - 511},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(computeScanEnd(row.size, row.upto), row.expected);
    }
}

// parseDecimal skips leading spaces, takes an optional sign and then digits, and stops at the
// first non-digit. It gives 0 when there is no digit, and it saturates at INT64_MAX or INT64_MIN
// instead of overflowing.
TEST(Text, ParseDecimal) {
    struct Row {
        const char *text;
        int64_t value;
    } rows[] = {
        {"42", 42},
        {"  -7", -7},
        {"+3x", 3},
        {"x3", 0},
        {"", 0},
        {"9223372036854775807", INT64_MAX},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseDecimal(row.text), row.value);
    }
    // parseInteger is stricter: any space before or after the digits, or a sign with no digits,
    // gives a result that tests false.
    EXPECT_EQ(parseInteger("12"), 12);
    EXPECT_FALSE(parseInteger(" 12"));
    EXPECT_FALSE(parseInteger("12 "));
    EXPECT_FALSE(parseInteger("-"));
}

} // namespace
} // namespace qzr
