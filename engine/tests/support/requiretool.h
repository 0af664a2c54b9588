// Tests that run other programs (mkntfs, fls, mcopy, ...) as oracles or to make
// images. Without one, a test skips on a developer's unprivileged run; as root,
// which is how the suite runs after scripts/install-deps.sh has installed
// scripts/packages/test.txt, a missing program is a broken install and fails.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace qzr::test {

// The first of `names` not found on PATH; empty when all are there.
std::string missingTool(std::initializer_list<std::string> names);
bool missingToolFails();

} // namespace qzr::test

#define QZR_REQUIRE_TOOLS(...)                                                                     \
    do {                                                                                           \
        const std::string missing_ = ::qzr::test::missingTool({__VA_ARGS__});                      \
        if (!missing_.empty() && ::qzr::test::missingToolFails())                                  \
            FAIL() << missing_ << " is missing: scripts/packages/test.txt installs it";            \
        if (!missing_.empty())                                                                     \
            GTEST_SKIP() << "needs " << missing_;                                                  \
    } while (false)
