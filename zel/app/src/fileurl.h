#pragma once

#include <QString>

namespace FileUrl {

// The local path of a "file://" URL as QML hands it over, decoded ("%20",
// "%23" and UTF-8 escapes become the characters they stand for); the empty
// string for any other text.
QString toLocalPath(const QString &url);

} // namespace FileUrl
