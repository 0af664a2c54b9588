/*
 * Looks up programs on PATH for tests that need them, and decides that a missing one fails the
 * test only when running as root.
 */
#include "requiretool.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace qzr::test {

namespace {

bool haveTool(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // Empty PATH entries are skipped rather than taken as the current folder, and X_OK
        // requires the file to be executable.
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

} // namespace

std::string missingTool(std::initializer_list<std::string> names) {
    for (const std::string &name : names) {
        if (!haveTool(name))
            return name;
    }
    return {};
}

bool missingToolFails() {
    return geteuid() == 0;
}

} // namespace qzr::test
