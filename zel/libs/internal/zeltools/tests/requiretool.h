// Tests that run other programs (mkntfs, smartctl, soffice, ...) as oracles or
// to make images. Without one, a test skips on a developer's unprivileged run;
// as root, which is how the suite runs after scripts/install-deps.sh has
// installed scripts/packages/test.txt, a missing program is a broken install
// and fails.
#pragma once

#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

#include <initializer_list>

namespace zeltest {

// The first of `names` not found on PATH; empty when all are there.
inline QString missingTool(std::initializer_list<const char *> names) {
    for (const char *name : names) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty())
            return QString::fromLatin1(name);
    }
    return {};
}

} // namespace zeltest

#define ZEL_REQUIRE_TOOLS(...)                                                                     \
    do {                                                                                           \
        const QString missing_ = zeltest::missingTool({__VA_ARGS__});                              \
        if (!missing_.isEmpty() && geteuid() == 0)                                                 \
            QFAIL(qPrintable(missing_ + QLatin1String(" is missing: scripts/packages/test.txt "    \
                                                      "installs it")));                            \
        if (!missing_.isEmpty())                                                                   \
            QSKIP(qPrintable(QLatin1String("needs ") + missing_));                                 \
    } while (false)
