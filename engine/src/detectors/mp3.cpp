// MP3: follows MPEG audio layer III frames, with an ID3v2 tag before them and
// ID3v1 trailers after them. The song title names the file.
#include "common.h"
#include "id3.h"
#include "imagemedia.h"

#include "../runstate.h"

#include <string>

namespace qzr {

namespace {

constexpr FileType Types[] = {{"MP3", "mp3"}};
constexpr int MinFrames = 50;
constexpr int64_t SyncSearch = 1024; // how far after an ID3v2 tag the first frame may start
constexpr int64_t ExtendedTagBytes = 227;
constexpr int64_t TagBytes = 128;

// The file being followed, its frames so far and its title.
struct Mp3State : DetectorState {
    Stream mp3;
    int frames = 0;
    std::string title;

    int64_t frameAfterTag(const Sector &sector, int64_t tagSize);
    bool startsMp3(const Sector &sector);
    int finish(RunState &run, DetectorSlot &slot, const Sector &sector);
    int walk(RunState &run, DetectorSlot &slot, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

// The length of the layer III frame whose header is at `p`, or 0 when `p`
// holds no valid header. Sync byte FF, then E2/E3 (MPEG 2.5), F2/F3 (MPEG 2)
// or FA/FB (MPEG 1), with or without CRC.
int64_t frameLength(const uint8_t *p) {
    static constexpr int Mpeg1Kbps[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                          112, 128, 160, 192, 224, 256, 320};
    static constexpr int Mpeg2Kbps[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                          64, 80, 96, 112, 128, 144, 160};
    static constexpr int Rates[3][3] = {{44100, 48000, 32000}, // MPEG 1
                                        {22050, 24000, 16000}, // MPEG 2
                                        {11025, 12000, 8000}}; // MPEG 2.5
    if (p[0] != 0xff)
        return 0;
    int version;
    switch (p[1]) {
    case 0xfa:
    case 0xfb:
        version = 0;
        break;
    case 0xf2:
    case 0xf3:
        version = 1;
        break;
    case 0xe2:
    case 0xe3:
        version = 2;
        break;
    default:
        return 0;
    }
    const int bitrate = p[2] >> 4;
    const int rate = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (bitrate == 0 || bitrate == 15 || rate == 3)
        return 0;
    if (version == 0)
        return 144000 * Mpeg1Kbps[bitrate] / Rates[0][rate] + padding;
    return 72000 * Mpeg2Kbps[bitrate] / Rates[version][rate] + padding;
}

// The first frame after an ID3v2 tag of `tagSize` bytes, or -1.
int64_t Mp3State::frameAfterTag(const Sector &sector, int64_t tagSize) {
    for (int64_t at = tagSize; at < tagSize + SyncSearch; ++at) {
        const uint8_t *p = mp3.bytes(sector, at, 4);
        if (!p)
            return -1;
        if (frameLength(p) > 0)
            return at;
    }
    return -1;
}

// The start test: a first frame at the sector, or an ID3v2 tag followed by
// one. Sets the cursor to the first frame.
bool Mp3State::startsMp3(const Sector &sector) {
    const uint8_t *p = sector.data;
    if (frameLength(p) > 0) {
        mp3.begin(sector, 0);
        return true;
    }
    const int64_t tagSize = id3v2Size(p);
    if (tagSize == 0)
        return false;
    mp3.begin(sector, 0);
    const int64_t first = frameAfterTag(sector, tagSize);
    if (first < 0) {
        mp3.abandon();
        return false;
    }
    mp3.cursor = first;
    const uint8_t *tag = mp3.bytes(sector, 0, tagSize);
    title = tag ? id3v2Title(tag, tagSize) : std::string();
    return true;
}

// After the last frame: an extended "TAG+" and a "TAG" trailer belong to the
// file.
int Mp3State::finish(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (frames < MinFrames)
        return mp3.abandon();
    const uint8_t *p = mp3.bytes(sector, mp3.cursor, ExtendedTagBytes);
    if (p && startsWith(p, "TAG+", 4))
        mp3.cursor += ExtendedTagBytes;
    p = mp3.bytes(sector, mp3.cursor, TagBytes);
    if (p && startsWith(p, "TAG", 3)) {
        if (title.empty())
            title = id3v1Title(p);
        mp3.cursor += TagBytes;
    }
    const std::string name = mp3FileName(title);
    return mp3.report(run, slot, mp3.cursor, 0, name.empty() ? nullptr : name.c_str());
}

int Mp3State::walk(RunState &run, DetectorSlot &slot, const Sector &sector) {
    while (mp3.due(sector)) {
        const uint8_t *p = mp3.bytes(sector, mp3.cursor, 4);
        const int64_t length = p ? frameLength(p) : 0;
        if (length == 0)
            return finish(run, slot, sector);
        ++frames;
        mp3.cursor += length;
    }
    return 0;
}

int Mp3State::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (!mp3.follow(run, sector)) {
        if (insideOwnFile(run, slot))
            return 0;
        const uint8_t *p = sector.data;
        if (!(p[0] == 0xff || (p[0] == 'I' && p[1] == 'D' && p[2] == '3')))
            return 0;
        title.clear();
        if (!startsMp3(sector))
            return 0;
        run.log.debug("MP3 detected");
        frames = 0;
        run.insideFile = true;
    }
    return walk(run, slot, sector);
}

} // namespace

const Detector Mp3Detector{"MP3", Types, newState<Mp3State>, detectWith<Mp3State>};

} // namespace qzr
