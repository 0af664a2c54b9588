// "zel-cli smart": a disk's identity, S.M.A.R.T. attributes and verdict, on
// demand after the drive's own self-test.
#pragma once

#include <QString>

// Reports on the disk `device`, as a table or with `json` as JSON; `testType`
// "short" or "long" runs that self-test first, an empty one none. Returns the
// exit code.
int runSmart(const QString &device, const QString &testType, bool json);
