/*
 * Mounts a Python FUSE script, run by python3 in a forked child, that serves `backing` inside the
 * temporary folder and fails reads in the given range with the named error. The constructor polls
 * until the served image exists. The destructor detaches the mount, then ends and reaps the child.
 */
#include "faultymount.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qzr::test {

FaultyMount::FaultyMount(const TempDir &dir, const std::string &backing, int64_t badStart,
                         int64_t badEnd, const std::string &error)
    : m_mountPoint(dir.file("mnt")) {
    mkdir(m_mountPoint.c_str(), 0755);
    const std::string start = std::to_string(badStart), end = std::to_string(badEnd);
    m_pid = fork();
    if (m_pid == 0) {
        execl("/usr/bin/python3", "python3", QZR_FAULTYFS, backing.c_str(), m_mountPoint.c_str(),
              start.c_str(), end.c_str(), error.c_str(), nullptr);
        // Reached only when execl fails; 127 is the status a shell gives for a program it cannot
        // run.
        _exit(127);
    }
    // Polls up to 200 times at 50 ms, about 10 seconds, for image.bin and returns either way, so
    // ready() may still be false afterwards.
    for (int i = 0; i < 200 && !ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

FaultyMount::~FaultyMount() {
    // MNT_DETACH removes the mount even while it is busy, and this happens before the serving
    // process is signalled.
    umount2(m_mountPoint.c_str(), MNT_DETACH);
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
}

bool FaultyMount::possible() {
    return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0;
}

bool FaultyMount::ready() const {
    struct stat info;
    return stat(image().c_str(), &info) == 0;
}

} // namespace qzr::test
