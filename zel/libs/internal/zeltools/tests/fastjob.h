// Running one job of a fast file-system scanner in a test.
#pragma once

#include "recover/linux/linuxenginecontrol.h"
#include "recover/zelscan.h"
#include "taskend.h"

#include <memory>

// Runs a job of a `Scanner` on `image` to its end: its result code, or 1 when
// it has not ended within two minutes.
template <class Scanner>
int runFastJob(const QString &image, int operation, QList<FileDetail *> &files,
               DevicePlatform &platform = systemDevicePlatform(), const QString &target = {},
               FileDetail *preview = nullptr) {
    Scanner scanner(std::make_unique<LinuxEngineControl>(), nullptr, platform);
    scanner.setMode(ZelScan::Fast);
    scanner.setOperation(operation);
    scanner.setDevicePath(image);
    scanner.setFiles(&files);
    if (!target.isEmpty())
        scanner.setTarget(target);
    scanner.setPreviewFile(preview);
    return runTaskToEnd(scanner, 120000, 1);
}
