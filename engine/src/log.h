// qzr.log: one line per call, a prefix and the message, flushed at once.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace qzr {

enum LogLevel { LogErrors = 0, LogInfo = 1, LogDebug = 2 };

class EngineLog {
public:
    EngineLog() = default;
    EngineLog(const EngineLog &) = delete;
    EngineLog &operator=(const EngineLog &) = delete;
    ~EngineLog() { close(); }

    // Opens `path` truncated or for appending, once; a log that cannot be
    // opened is silently skipped.
    void open(const std::string &path, bool truncate, int level);
    void close();
    int level() const { return m_level; }

    // "Benchmark :: " and "ERROR :: " lines are always written; "INFO :: "
    // from level 1, "DEBUG :: " from level 2. ERROR lines also go to stderr,
    // so that a failure is visible even without a log file.
    void benchmark(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void info(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void debug(const char *format, ...) __attribute__((format(printf, 2, 3)));

    static constexpr std::size_t MaxLine = 1023; // prefix, message and newline

private:
    void write(const char *prefix, const char *format, va_list args, bool toStderr);

    std::FILE *m_file = nullptr;
    int m_level = LogErrors;
};

// Local time in the C asctime form, without its closing newline (a log line
// adds its own).
std::string timeText(std::time_t t);

} // namespace qzr
