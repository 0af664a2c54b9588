// The answer of the device helper, the program that opens a block device as
// root for a user who may not: one packet on a Unix socket holding the
// system's error number (0 on success) and a text, with the open descriptor
// attached as SCM_RIGHTS on success.
#pragma once

#include <QByteArray>

struct DeviceHelperReply {
    int error = 0;
    QByteArray message;
};

// Sends `reply` on `socket`, with `fd` attached when it is >= 0.
bool sendDeviceHelperReply(int socket, const DeviceHelperReply &reply, int fd);
// Receives one reply; `fd` is the descriptor that came with it (close-on-exec)
// or -1. False when the socket closed or held no reply.
bool receiveDeviceHelperReply(int socket, DeviceHelperReply &reply, int &fd);
