/*
 * Guards the single answer with a process-wide atomic_flag: the first caller, whether the normal
 * path or a signal handler, writes, and every later call returns false at once.
 */
#include "answer.h"

#include <atomic>
#include <cerrno>

#include <unistd.h>

namespace {

std::atomic_flag given = ATOMIC_FLAG_INIT;

} // namespace

namespace Answer {

bool give(const char *text, std::size_t length) {
    if (given.test_and_set())
        return false;
    // Keeps writing after partial writes and interrupted calls and stops at any other failure; the
    // answer still counts as given.
    while (length > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        text += written;
        length -= std::size_t(written);
    }
    return true;
}

bool giveUnavailable() {
    // sizeof includes the array's closing NUL, hence the minus one.
    return give(Unavailable, sizeof(Unavailable) - 1);
}

} // namespace Answer
