/*
 * Sends and receives the device helper's reply as one fixed-size Packet through sendmsg and
 * recvmsg, with a descriptor as SCM_RIGHTS ancillary data. Both sides share the Packet and
 * ControlBuffer layouts, so the receiver accepts only a packet of exactly sizeof(Packet) bytes and
 * a descriptor of exactly one int.
 */
#include "devicehelperreply.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The packet: the error number, then the text, cut to what fits.
struct Packet {
    qint32 error;
    char message[252];
};

// The union gives the byte buffer the alignment of cmsghdr, which the CMSG macros need.
union ControlBuffer {
    char bytes[CMSG_SPACE(sizeof(int))];
    cmsghdr align;
};

} // namespace

bool sendDeviceHelperReply(int socket, const DeviceHelperReply &reply, int fd) {
    Packet packet{};
    packet.error = reply.error;
    // At most 251 bytes are copied. The zero-filled packet keeps the last byte 0, so a longer
    // message is cut short but always ends in a terminator.
    std::strncpy(packet.message, reply.message.constData(), sizeof packet.message - 1);
    iovec data{&packet, sizeof packet};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    ControlBuffer control{};
    if (fd >= 0) {
        message.msg_control = control.bytes;
        message.msg_controllen = sizeof control.bytes;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A partial send counts as failure.
    return sent == ssize_t(sizeof packet);
}

bool receiveDeviceHelperReply(int socket, DeviceHelperReply &reply, int &fd) {
    fd = -1;
    Packet packet{};
    iovec data{&packet, sizeof packet};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    ControlBuffer control{};
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    ssize_t received;
    do {
        // MSG_CMSG_CLOEXEC marks the received descriptor close-on-exec as it arrives.
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    }
    // A packet cut short, or a descriptor sent with a failure, is no reply.
    const bool whole = received == ssize_t(sizeof packet) && !(message.msg_flags & MSG_CTRUNC);
    // Success (error 0) must carry a descriptor, and failure must not. For example, an error reply
    // with a descriptor attached gets that descriptor closed and returns false.
    if (!whole || (packet.error == 0) != (fd >= 0)) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        return false;
    }
    reply.error = packet.error;
    // strnlen caps the length at 252 even if the sender left no terminator.
    reply.message = QByteArray(packet.message, int(strnlen(packet.message, sizeof packet.message)));
    return true;
}
