// The one answer glimpser gives on its standard output: the absolute path of
// the picture it drew, or "PREVIEW_UNAVAILABLE". The caller reads the whole
// output once glimpser has ended, so the answer is written once, without a
// line end, and whoever gives it first wins: the normal end or the time limit
// in a signal handler.
#pragma once

#include <cstddef>

namespace Answer {

inline constexpr char Unavailable[] = "PREVIEW_UNAVAILABLE";

// Writes `text` unless an answer was given before; false when one was.
// Async-signal-safe.
bool give(const char *text, std::size_t length);
bool giveUnavailable();

} // namespace Answer
