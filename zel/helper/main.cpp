// zel-device-helper MODE DEVICE: opens the block device DEVICE for a user who
// may not, and hands the open descriptor back over the Unix socket that is
// its standard output. MODE is "read" (read only, shared) or "write" (read
// and write, held exclusively). pkexec runs it as root; it opens nothing but
// a block device, and refuses to open for writing a device that holds the
// running system, is mounted or held, or backs a loop device.
//
// Exit codes: 0 the descriptor was sent, 1 refused (the reply says why),
// 2 bad arguments or no socket to answer on.
#include "devices/linux/devicehelperreply.h"
#include "devices/linux/linuxdeviceplatform.h"
#include "erase/linux/linuxerasesystem.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int refuse(int error, const QByteArray &why) {
    sendDeviceHelperReply(STDOUT_FILENO, {error, why}, -1);
    return 1;
}

int refuseWithErrno(int error) {
    return refuse(error, std::strerror(error));
}

// Why `path` must not be opened for writing; 0 when nothing keeps it.
int writeRefusal(const QString &path, QByteArray &why) {
    LinuxEraseSystem system;
    if (system.holdsSystem(path)) {
        why = "it holds the running system";
        return EPERM;
    }
    if (system.backsLoopDevice(path)) {
        why = "a loop device reads it, it is busy";
        return EBUSY;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISSOCK(out.st_mode)) {
        std::fputs("zel-device-helper: standard output must be a Unix socket\n", stderr);
        return 2;
    }
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    if (arguments.size() != 3 ||
        (mode != QLatin1String("read") && mode != QLatin1String("write"))) {
        std::fputs("usage: zel-device-helper read|write DEVICE\n", stderr);
        return refuse(EINVAL, "bad arguments");
    }
    const QString path = arguments.at(2);
    const QByteArray name = QFile::encodeName(path);
    struct stat node {};
    if (::stat(name.constData(), &node) != 0)
        return refuseWithErrno(errno);
    if (!S_ISBLK(node.st_mode))
        return refuse(ENOTBLK, "not a block device");
    const bool write = mode == QLatin1String("write");
    QByteArray why;
    if (const int refusal = write ? writeRefusal(path, why) : 0)
        return refuse(refusal, why);
    // O_EXCL fails while the device or one of its partitions is mounted or
    // held, and the descriptor keeps it so for its receiver.
    const int fd =
        openDeviceNode(name, write ? DevicePlatform::ReadWrite : DevicePlatform::ReadOnly, true,
                       write ? O_EXCL : 0);
    if (fd < 0)
        return errno == EBUSY ? refuse(EBUSY, "it is mounted or held") : refuseWithErrno(errno);
    // The node may have been replaced between the checks and the open.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISBLK(opened.st_mode) || opened.st_rdev != node.st_rdev) {
        ::close(fd);
        return refuse(ENOTBLK, "the device node changed while it was opened");
    }
    const bool sent = sendDeviceHelperReply(STDOUT_FILENO, {0, {}}, fd);
    ::close(fd);
    return sent ? 0 : 2;
}
