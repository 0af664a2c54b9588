/*
 * Writes a small text crash report when the process dies on a fatal signal. `init` must be called
 * first, once: it copies the report folder into a static buffer, loads what `backtrace` needs,
 * sets up an alternate signal stack and installs one handler for the five signals. On a crash the
 * handler opens a new file named by a random GUID in that folder, writes the signal number and
 * name, the faulting address, the process id and a backtrace, prints a fixed line on standard
 * error, then re-raises the signal so the process ends as it would have without the handler.
 */
#include "crashdumphandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

// Everything below runs inside a signal handler of a broken process: it uses
// only async-signal-safe calls, no allocation and no locks, and builds its
// texts by hand in fixed buffers.
namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int MaxFrames = 64;

// Filled only by `init`, before any handler can run, because the handler itself cannot allocate or
// convert strings.
char g_directory[4096];
// A stack overflow leaves no stack for the handler: it runs on this one.
std::array<char, 65536> g_alternateStack;

// A fixed buffer that grows by appending and stays NUL-terminated; text past its capacity is
// silently dropped rather than overflowing.
class Text {
public:
    void add(const char *text) {
        while (*text && m_length + 1 < sizeof m_buffer)
            m_buffer[m_length++] = *text++;
        m_buffer[m_length] = 0;
    }
    // Writes exactly `digits` hexadecimal digits, most significant first, zero-padded:
    // addHex(0xab, 4) gives "00ab". At most 16 digits fit the local buffer.
    void addHex(uint64_t value, int digits) {
        char digitsText[17] = {};
        for (int i = digits - 1; i >= 0; --i) {
            digitsText[i] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        }
        add(digitsText);
    }
    void addDecimal(int value) {
        char reversed[12];
        int n = 0;
        // Negating through unsigned keeps the most negative int in range; -305 gives magnitude
        // 305, reversed digits "503", then "-" and "305".
        unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
        do {
            reversed[n++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0)
            add("-");
        char digitsText[12] = {};
        for (int i = 0; i < n; ++i)
            digitsText[i] = reversed[n - 1 - i];
        add(digitsText);
    }
    const char *data() const { return m_buffer; }
    size_t size() const { return m_length; }

private:
    char m_buffer[4352] = {};
    size_t m_length = 0;
};

const char *signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return "?";
}

// A random (version 4) GUID in the form 8-4-4-4-12 hexadecimal digits.
void addGuid(Text &text) {
    uint8_t bytes[16] = {};
    // Falls back to the clock and the pid when the kernel gives fewer than 16 random bytes; the
    // fallback bytes repeat every 8 positions, varied only by i * 37.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != sizeof bytes) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const uint64_t seed =
            uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20) ^ (uint64_t(getpid()) << 44);
        for (int i = 0; i < 16; ++i)
            bytes[i] = uint8_t(seed >> ((i % 8) * 8)) ^ uint8_t(i * 37);
    }
    // Sets the version nibble to 4 and the two variant bits, as a version 4 GUID requires.
    bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);
    // Byte counts per group; two hexadecimal digits per byte give 8-4-4-4-12.
    const int groups[] = {4, 2, 2, 2, 6};
    int at = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0)
            text.add("-");
        for (int i = 0; i < groups[g]; ++i)
            text.addHex(bytes[at++], 2);
    }
}

// Loops because write may take only part of the data; it gives up on the first error or
// zero-length write.
void writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= size_t(written);
    }
}

void writeDump(int signal, const siginfo_t *info) {
    Text path;
    path.add(g_directory);
    path.add("/");
    addGuid(path);
    path.add(".dmp");
    // O_EXCL never overwrites an existing file; if the file cannot be created, no report is
    // written but the signal is still re-raised.
    const int fd = open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    Text header;
    header.add("signal: ");
    header.addDecimal(signal);
    header.add(" (");
    header.add(signalName(signal));
    header.add(")\naddress: 0x");
    // The faulting address is printed as 0 when no siginfo is given.
    header.addHex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
    header.add("\npid: ");
    header.addDecimal(getpid());
    header.add("\nbacktrace:\n");
    writeAll(fd, header.data(), header.size());
    void *frames[MaxFrames];
    // backtrace_symbols_fd writes straight to the file, without allocating as backtrace_symbols
    // would.
    backtrace_symbols_fd(frames, backtrace(frames, MaxFrames), fd);
    close(fd);
}

void onFatalSignal(int signal, siginfo_t *info, void *) {
    writeDump(signal, info);
    static const char done[] = "BreakpadQt crash\n";
    writeAll(STDERR_FILENO, done, sizeof done - 1);
    // SA_RESETHAND has put the default action back: end as without us.
    raise(signal);
}

} // namespace

bool CrashDumpHandler::init(const QString &dumpDirectory) {
    static bool installed = false;
    // A second call keeps the first folder and reports success without changing anything.
    if (installed)
        return true;
    const QByteArray directory = dumpDirectory.toLocal8Bit();
    // Leaves room for "/", the 36-character GUID, ".dmp" and the terminating NUL.
    if (directory.size() >= int(sizeof g_directory) - 64)
        return false;
    std::memcpy(g_directory, directory.constData(), size_t(directory.size()) + 1);

    // backtrace() loads libgcc on its first call; do that now, not in the handler.
    void *frame = nullptr;
    backtrace(&frame, 1);

    stack_t stack{};
    stack.ss_sp = g_alternateStack.data();
    stack.ss_size = g_alternateStack.size();
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // SA_ONSTACK uses the alternate stack, and SA_RESETHAND restores the default action before the
    // handler runs, which is what makes the final raise end the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // If one sigaction call fails, the signals already installed keep the handler, but `installed`
    // stays false, so a later call tries again.
    for (const int signal : FatalSignals) {
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    installed = true;
    return true;
}
