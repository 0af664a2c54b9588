// Text files: scripts, sources, configuration and data files of many
// programs, recognised by their first sector and followed to the first byte
// that is not text. Plain text is followed too (an SVG or relationship part
// is known only by its end) but never reported on its own; comma-separated
// text counts as plain text, so the csv type is never reported either.
#include "docsupport.h"
#include "documents.h"
#include "runmode.h"
#include "runstate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace qzr {

namespace {

using namespace docs;

enum Type {
    Txt,
    Csv,
    Inf,
    Ini,
    C,
    Php,
    Tex,
    Jsp,
    Asp,
    Java,
    Ly,
    H,
    Json,
    Pl,
    Py,
    Rb,
    Sh,
    Adr,
    Cls,
    Cue,
    Dif,
    Dp,
    Emk,
    Hdr,
    Jad,
    JsonBookmarks,
    Lyx,
    M3u,
    Mem,
    Msf,
    Sql,
    Pts,
    Qgs,
    Ram,
    Reg,
    Rpp,
    SeeNet,
    Slk,
    Snz,
    Stp,
    Url,
    Vbm,
    Wpl,
    Url2,
    Js,
    Mdl,
    Svg,
    Rels,
};
constexpr FileType Types[] = {
    {"TXT", "txt"},   {"CSV", "csv"},       {"INF", "inf"},   {"INI", "ini"}, {"C", "c"},
    {"PHP", "php"},   {"TEX", "tex"},       {"JSP", "jsp"},   {"ASP", "asp"}, {"JAVA", "java"},
    {"LY", "ly"},     {"H", "h"},           {"JSON", "json"}, {"PL", "pl"},   {"PY", "py"},
    {"RB", "rb"},     {"SH", "sh"},         {"ADR", "adr"},   {"CLS", "cls"}, {"CUE", "cue"},
    {"DIF", "dif"},   {"DP", "dp"},         {"EMK", "emk"},   {"HDR", "hdr"}, {"JAD", "jad"},
    {"JSON", "json"}, {"LYX", "lyx"},       {"M3U", "m3u"},   {"MEM", "mem"}, {"MSF", "msf"},
    {"SQL", "sql"},   {"PTS", "pts"},       {"QGS", "qgs"},   {"RAM", "ram"}, {"REG", "reg"},
    {"RPP", "rpp"},   {"SEENET", "SeeNeT"}, {"SLK", "slk"},   {"SNZ", "snz"}, {"STP", "stp"},
    {"URL", "url"},   {"VBM", "vbm"},       {"WPL", "wpl"},   {"URL", "url"}, {"JS", "js"},
    {"MDL", "mdl"},   {"SVG", "svg"},       {"RELS", "rels"},
};
constexpr int64_t MinSize = 512;
constexpr std::size_t TailSize = 32; // the bytes before the end that can name the type

// Text is printable ASCII, white space and well-formed UTF-8 sequences, so
// that a text with accented letters is not cut at the first of them while
// binary bytes still end it within a few bytes.
enum ByteKind : uint8_t { NotText, Ascii, Lead2, Lead3, Lead4 };

constexpr std::array<ByteKind, 256> makeByteKinds() {
    std::array<ByteKind, 256> kinds{};
    for (int c = 0x20; c < 0x7F; ++c)
        kinds[c] = Ascii;
    for (int c : {'\t', '\n', '\v', '\f', '\r'})
        kinds[c] = Ascii;
    for (int c = 0xC2; c <= 0xDF; ++c)
        kinds[c] = Lead2;
    for (int c = 0xE0; c <= 0xEF; ++c)
        kinds[c] = Lead3;
    for (int c = 0xF0; c <= 0xF4; ++c)
        kinds[c] = Lead4;
    return kinds;
}
constexpr std::array<ByteKind, 256> ByteKinds = makeByteKinds();

bool isPrintable(uint8_t c) {
    return ByteKinds[c] != NotText && c >= 0x20;
}

// The number of text bytes at the start of data[0, length). `pending` carries
// the continuation bytes still due from a sequence begun in the sector before;
// a broken sequence ends the text where it began.
int64_t textLength(const uint8_t *data, int64_t length, int &pending) {
    int64_t sequenceStart = 0;
    for (int64_t i = 0; i < length; ++i) {
        const uint8_t c = data[i];
        if (pending > 0) {
            if ((c & 0xC0) != 0x80)
                return sequenceStart;
            --pending;
            continue;
        }
        const ByteKind kind = ByteKinds[c];
        if (kind == NotText)
            return i;
        sequenceStart = i;
        pending = kind - Ascii;
    }
    return length;
}

struct Prefix {
    std::string_view text;
    Type type;
};
// Formats that announce themselves at the very start.
constexpr Prefix Prefixes[] = {
    {"Opera Hotlist version 2.0", Adr},
    {"VERSION 1.0 CLASS\r\nBEGIN", Cls},
    {"REM GENRE \"", Cue},
    {"FILE \"", Cue},
    {"TABLE\r\n0,1\r\n", Dif},
    {"vSg4q7j8GLrtf", Dp},
    {"1\t\t\t\t\tthis file\t", Emk},
    {"ENVI\r\ndescription", Hdr},
    {"MIDlet-1:", Jad},
    {"{\"title\":\"\",\"id\":1,\"dateAdded\":", JsonBookmarks},
    {"#LyX 1.", Lyx},
    {"\n\\version \"", Ly},
    {"#EXTM3U", M3u},
    {"--- Mnemosyne Data Base --- Format Version 2 ---", Mem},
    {"// <!-- <mdb:mork:z", Msf},
    {"-- MySQL dump ", Sql},
    {"-- phpMyAdmin SQL Dump", Sql},
    {"--\n-- PostgreSQL database cluster dump", Sql},
    {"--\r\n-- PostgreSQL database cluster dump", Sql},
    {"# ptGui project file", Pts},
    {"<!DOCTYPE qgis ", Qgs},
    {"rtsp://", Ram},
    {"REGEDIT4", Reg},
    {"<REAPER_PROJECT ", Rpp},
    {"#SeeNez ", SeeNet},
    {"ID;PSCALC3", Slk},
    {"DEFAULT\n", Snz},
    {"DEFAULT\r\n", Snz},
    {"ISO-10303-21;", Stp},
    {"[InternetShortcut]", Url},
    {"BEGIN:VBKM", Url},
    {"<BackupMeta Id=\"", Vbm},
    {"<?wpl version=\"1.0\"?>", Wpl},
    {"({\"windows\":[{\"tabs\":[{\"entries\":[{\"url\":\"", Js},
    {"Model {", Mdl},
};

// Languages recognised by a phrase anywhere in the first sector, in order.
constexpr Prefix Phrases[] = {
    {"#include ", C},
    {"<?php", Php},
    {"\\begin{", Tex},
    {"<%@", Jsp},
    {"<%=", Jsp},
    {"<% ", Asp},
    {"private static", Java},
    {"public interface", Java},
    {"\\score {", Ly},
    {"/*", H},
    {"{\"", Json},
};

struct Interpreter {
    std::string_view name;
    Type type;
};
constexpr Interpreter Interpreters[] = {
    {"perl", Pl}, {"python", Py}, {"ruby", Rb}, {"bash", Sh}, {"ksh", Sh}, {"sh", Sh},
};

// "[section]" on the first line: letters, digits and spaces.
bool isIniSection(const uint8_t *data) {
    if (data[0] != '[')
        return false;
    int64_t i = 1;
    while (i < SectorBytes && (std::isalnum(data[i]) || data[i] == ' '))
        ++i;
    return i > 1 && i < SectorBytes && data[i] == ']';
}

// The type of a text file from its first sector (512 text bytes).
Type classify(const uint8_t *data) {
    if (startsWith(data, "#!")) {
        for (const Interpreter &shell : Interpreters) {
            if (find(data + 2, 32, shell.name) >= 0)
                return shell.type;
        }
    }
    for (const Prefix &prefix : Prefixes) {
        if (startsWith(data, prefix.text))
            return prefix.type;
    }
    if (find(data, SectorBytes, "[autorun]") >= 0)
        return Inf;
    if (isIniSection(data))
        return Ini;
    for (const Prefix &phrase : Phrases) {
        if (find(data, SectorBytes, phrase.text) >= 0)
            return phrase.type;
    }
    return Txt;
}

// The text being followed, with what the next sector needs of this one.
struct TextState : DetectorState {
    Stream text;
    std::array<uint8_t, TailSize> tail{}; // the last bytes of the previous sector
    int pendingContinuations = 0;
    bool holdsSearchText = false;

    void searchFor(const RunState &run, const Sector &sector, int64_t textEnd);
    Type finalType(const Sector &sector, int64_t end);
    int finish(RunState &run, DetectorSlot &slot, const Sector &sector, int64_t end);
    bool start(RunState &run, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

// The search text of a forensic search, looked for in the text bytes of this
// sector (a match may run on into the next sector).
void TextState::searchFor(const RunState &run, const Sector &sector, int64_t textEnd) {
    if (holdsSearchText)
        return;
    const std::string &wanted = run.searchText;
    const int64_t reach = std::min(sector.available, textEnd + int64_t(wanted.size()) - 1);
    holdsSearchText = wanted.empty() || find(sector.data, reach, wanted) >= 0;
}

// The file's last bytes name two formats of their own.
Type TextState::finalType(const Sector &sector, int64_t end) {
    std::string last(reinterpret_cast<const char *>(tail.data()), TailSize);
    last.append(reinterpret_cast<const char *>(sector.data), std::size_t(end));
    last.erase(0, last.size() - TailSize);
    const auto *bytes = reinterpret_cast<const uint8_t *>(last.data());
    if (find(bytes, TailSize, "</svg>") >= 0)
        return Svg;
    if (find(bytes, TailSize, "</Relationships>") >= 0)
        return Rels;
    return Type(text.type);
}

int TextState::finish(RunState &run, DetectorSlot &slot, const Sector &sector, int64_t end) {
    text.type = finalType(sector, end);
    const int64_t size = text.examined + end;
    const bool forensicMiss = run.mode == ModeForensic && !holdsSearchText;
    if (text.type == Txt || size < MinSize || forensicMiss) {
        text.active = false;
        return 0;
    }
    return text.report(run, slot, size);
}

bool TextState::start(RunState &run, const Sector &sector) {
    // Only a whole sector of text can begin a file long enough to report.
    pendingContinuations = 0;
    if (!isPrintable(sector.data[0]) || sectorBytes(sector) < SectorBytes ||
        textLength(sector.data, SectorBytes, pendingContinuations) < SectorBytes)
        return false;
    text.begin(run, sector, classify(sector.data));
    holdsSearchText = false;
    return true;
}

int TextState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const bool otherFile = run.insideFile;
    if (otherFile)
        text.active = false;
    if (!text.follow(run, sector) && (otherFile || !start(run, sector)))
        return 0;
    const int64_t end = text.examined == 0
                            ? SectorBytes
                            : textLength(sector.data, sectorBytes(sector), pendingContinuations);
    if (run.mode == ModeForensic)
        searchFor(run, sector, end);
    if (end < SectorBytes)
        return finish(run, slot, sector, end);
    std::memcpy(tail.data(), sector.data + SectorBytes - TailSize, TailSize);
    return 0;
}

} // namespace

const Detector TextDetector{"text", Types, newState<TextState>, detectWith<TextState>};

} // namespace qzr
