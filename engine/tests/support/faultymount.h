// A FUSE file system that serves an image with a range of failing reads
// (support/faultyfs.py): a device with bad sectors, or one that goes away.
#pragma once

#include "testsupport.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace qzr::test {

class FaultyMount {
public:
    // `error` names the errno of the failing reads ("EIO", "ENODEV").
    FaultyMount(const TempDir &dir, const std::string &backing, int64_t badStart, int64_t badEnd,
                const std::string &error = "EIO");
    ~FaultyMount();
    FaultyMount(const FaultyMount &) = delete;
    FaultyMount &operator=(const FaultyMount &) = delete;

    static bool possible(); // root and /dev/fuse
    bool ready() const;
    std::string image() const { return m_mountPoint + "/image.bin"; }

private:
    std::string m_mountPoint;
    pid_t m_pid = -1;
};

} // namespace qzr::test
