/*
 * Holds the fixed table of file-system rows and finds which row owns a given qzr.stt or qzr.dat
 * list by scanning every row's sections.
 */
#include "filesystem.h"

namespace qzr {

std::span<const FileSystem *const> fileSystems() {
    static const FileSystem *const Rows[] = {&NtfsFileSystem, &FatFileSystem, &HfsFileSystem,
                                             &ApfsFileSystem};
    return Rows;
}

namespace {

// Scans rows in table order through a member pointer, so one search serves both section kinds;
// returns the first match, or null when no row claims it.
template <typename Section, typename List>
const Section *findSection(std::span<const Section> FileSystem::*sections, List list) {
    for (const FileSystem *fs : fileSystems()) {
        for (const Section &section : fs->*sections) {
            if (section.list == list)
                return &section;
        }
    }
    return nullptr;
}

} // namespace

const StateSection *stateSection(StateList list) {
    return findSection(&FileSystem::state, list);
}

const DatSection *datSection(DatList list) {
    return findSection(&FileSystem::results, list);
}

} // namespace qzr
