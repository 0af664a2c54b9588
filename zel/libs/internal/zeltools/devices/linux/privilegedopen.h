// Opening a block device that the user may not open: the device helper,
// started through pkexec (which asks for an administrator's password under
// the installed polkit policy), opens it as root after refusing what the
// task must not touch, and hands the descriptor back over a Unix socket that
// is its standard output. Nothing but the helper runs as root.
#pragma once

#include "devices/deviceplatform.h"

#include <QStringList>

class PrivilegedOpen {
public:
    // The helper's file name, in the libexec directory.
    static constexpr char HelperName[] = "zel-device-helper";

    // pkexec and the helper in the libexec directory, looked up at each use;
    // unavailable while either is missing.
    PrivilegedOpen() = default;
    // Runs `command` with the helper's arguments appended (tests run the
    // helper itself, without pkexec).
    explicit PrivilegedOpen(QStringList command);

    bool isAvailable() const { return !command().isEmpty(); }

    // The open descriptor (close-on-exec), or -1 with `error` set: the
    // helper's refusal, or access denied when it could not be run or the
    // password was not given.
    int open(const QString &path, DevicePlatform::OpenMode mode, DeviceError &error) const;

private:
    QStringList command() const;

    // Empty for pkexec and the helper.
    QStringList m_command;
};
