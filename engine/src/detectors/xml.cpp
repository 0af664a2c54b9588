// XML documents: the root element's name is read at the start and its
// closing tag ends the file. UTF-16 documents (known by their byte-order
// mark) are read the same way in 16-bit units.
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

#include <algorithm>
#include <cctype>

namespace qzr {

namespace {

using namespace docs;

constexpr FileType Types[] = {{"XML", "xml"}};
constexpr int64_t MaxExamined = 64 * MiB;
constexpr std::size_t Window = 64; // bytes in which the root element must open and be named

enum class Encoding { Bytes, Utf16Le, Utf16Be };

// The document being followed.
struct XmlState : DetectorState {
    Stream xml;
    std::string endTag; // the root's closing tag in the document's encoding
    bool singleByte = true;

    std::string rootName(const std::string &text, std::size_t window, std::size_t maxName);
    bool isText(const Sector &sector);
    bool startsDocument(const Sector &sector);
    bool declared(const uint8_t *data);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

Encoding encodingOf(const uint8_t *data, int64_t &textStart) {
    textStart = 0;
    if (data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        textStart = 3;
    else if (data[0] == 0xFF && data[1] == 0xFE)
        return textStart = 2, Encoding::Utf16Le;
    else if (data[0] == 0xFE && data[1] == 0xFF)
        return textStart = 2, Encoding::Utf16Be;
    return Encoding::Bytes;
}

// The start sector as single-byte text; UTF-16 stops at the first unit
// outside ASCII, which no root name holds.
std::string narrowText(const Sector &sector, Encoding encoding, int64_t from) {
    const uint8_t *data = sector.data;
    const int64_t length = sectorBytes(sector);
    std::string text;
    if (encoding == Encoding::Bytes)
        return std::string(reinterpret_cast<const char *>(data + from), std::size_t(length - from));
    const int low = encoding == Encoding::Utf16Le ? 0 : 1;
    for (int64_t i = from; i + 1 < length; i += 2) {
        if (data[i + 1 - low] != 0)
            break;
        text.push_back(char(data[i + low]));
    }
    return text;
}

std::string encode(const std::string &tag, Encoding encoding) {
    if (encoding == Encoding::Bytes)
        return tag;
    std::string out;
    for (char c : tag)
        out += encoding == Encoding::Utf16Le ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':';
}

// The root element's name: after an optional declaration, the next "<"
// within the window opens it; the name ends at white space or ">".
std::string XmlState::rootName(const std::string &text, std::size_t window, std::size_t maxName) {
    if (text.empty() || text[0] != '<')
        return {};
    std::size_t at = 0;
    if (text.compare(0, 5, "<?xml") == 0) {
        const std::size_t close = text.find("?>");
        if (close == std::string::npos)
            return {};
        at = text.find('<', close + 2);
        if (at == std::string::npos || at - (close + 2) > window)
            return {};
    }
    const std::size_t nameStart = at + 1;
    const std::size_t nameEnd = text.find_first_of(" \t\r\n>", nameStart);
    if (nameEnd == std::string::npos || nameEnd - nameStart > window)
        return {};
    const std::string name = text.substr(nameStart, nameEnd - nameStart);
    if (name.size() < 2 || name.size() > maxName)
        return {};
    for (char c : name) {
        if (!isNameChar(c))
            return {};
    }
    return name;
}

// The start of a single-byte document is text up to its end or the end of the
// sector. Without this test one sector of other data that happens to open
// with "<" and a name would hold the detector for 64 MiB, blind to the
// documents after it.
bool XmlState::isText(const Sector &sector) {
    const int64_t end = find(sector.data, sectorBytes(sector), endTag);
    const int64_t length = end < 0 ? sectorBytes(sector) : end;
    return std::all_of(sector.data, sector.data + length, [](uint8_t c) {
        return (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r';
    });
}

bool XmlState::startsDocument(const Sector &sector) {
    const uint8_t first = sector.data[0];
    if (first != '<' && first != 0xEF && first != 0xFF && first != 0xFE)
        return false;
    int64_t from = 0;
    const Encoding encoding = encodingOf(sector.data, from);
    const bool wide = encoding != Encoding::Bytes;
    const uint8_t *text = sector.data + from;
    const bool opens = encoding == Encoding::Bytes     ? text[0] == '<'
                       : encoding == Encoding::Utf16Le ? text[0] == '<' && text[1] == 0
                                                       : text[0] == 0 && text[1] == '<';
    if (!opens)
        return false;
    // A 16-bit unit is two bytes: the same window holds half the characters.
    const std::string name =
        rootName(narrowText(sector, encoding, from), wide ? Window / 2 : Window, wide ? 29 : 59);
    if (name.empty())
        return false;
    endTag = encode("</" + name + ">", encoding);
    singleByte = !wide;
    return wide || isText(sector);
}

// A declaration or a byte-order mark stands only at the start of a document.
bool XmlState::declared(const uint8_t *data) {
    return startsWith(data, "<?xml") || startsWith(data, "\xEF\xBB\xBF<?xml") ||
           startsWith(data, "\xFF\xFE<") || startsWith(data, {"\xFE\xFF\x00<", 4});
}

// Any sector that opens with an element can look like a document's start;
// a candidate whose end never comes gives way to a declared document.
int XmlState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const bool following = xml.follow(run, sector);
    if ((!following || declared(sector.data)) && startsDocument(sector)) {
        run.log.debug("XML detected");
        xml.begin(run, sector, 0);
    } else if (!following)
        return 0;
    else if (xml.examined > MaxExamined) {
        xml.active = false;
        return 0;
    }
    const int64_t end = find(sector.data, searchReach(sector, endTag.size()), endTag);
    if (end < 0)
        return 0;
    return xml.report(run, slot, xml.examined + (singleByte ? afterLineBreak(sector, end) : end));
}

} // namespace

const Detector XmlDetector{"XML", Types, newState<XmlState>, detectWith<XmlState>};

} // namespace qzr
