/*
 * Implements the engine log. Each call formats its message, adds its level tag, caps the line at
 * MaxLine bytes on a UTF-8 boundary, writes it to the log file and flushes at once; error lines
 * are also copied to stderr. Level checks run in the public calls before any formatting is done.
 */
#include "log.h"

#include "text.h"

#include <cstdarg>

namespace qzr {

void EngineLog::open(const std::string &path, bool truncate, int level) {
    m_level = level;
    // A second open keeps the file already open and changes only the level.
    if (!m_file)
        m_file = std::fopen(path.c_str(), truncate ? "w" : "a");
}

void EngineLog::close() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void EngineLog::write(const char *prefix, const char *format, va_list args, bool toStderr) {
    char message[MaxLine + 1];
    std::vsnprintf(message, sizeof message, format, args);
    std::string line = prefix;
    line += message;
    // Leaves room for the newline, so prefix, message and newline fit within 1023 bytes.
    truncateUtf8(line, MaxLine - 1);
    line += '\n';
    if (m_file) {
        std::fputs(line.c_str(), m_file);
        std::fflush(m_file);
    }
    if (toStderr)
        std::fputs(line.c_str(), stderr);
}

// Gathers a caller's variable arguments into a va_list for write and releases them afterwards.
#define QZR_LOG_LINE(prefix, toStderr)                                                             \
    va_list args;                                                                                  \
    va_start(args, format);                                                                        \
    write(prefix, format, args, toStderr);                                                         \
    va_end(args)

void EngineLog::benchmark(const char *format, ...) {
    QZR_LOG_LINE("Benchmark :: ", false);
}

void EngineLog::error(const char *format, ...) {
    QZR_LOG_LINE("ERROR :: ", true);
}

void EngineLog::info(const char *format, ...) {
    if (m_level < LogInfo)
        return;
    QZR_LOG_LINE("INFO :: ", false);
}

void EngineLog::debug(const char *format, ...) {
    if (m_level < LogDebug)
        return;
    QZR_LOG_LINE("DEBUG :: ", false);
}

#undef QZR_LOG_LINE

std::string timeText(std::time_t t) {
    std::string text = std::asctime(std::localtime(&t));
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace qzr
