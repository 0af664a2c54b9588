// The message layer shared by zel and QZR.dll.
//
// Each "window" is a Unix datagram socket bound in the abstract namespace to
// "zel-window:" + the window title. One datagram carries one 276-byte record,
// packed little-endian without padding: type (int32), size (int16) and a
// 270-byte payload zero-filled after `size` bytes. Sending to a title nobody
// has bound fails quietly, like a message to a missing window. The format is
// fixed: outside tools may speak it.
//
// Abstract names are machine-wide, so every party binds a name of its own:
// an engine run binds "QZR.dll:" + the run token its starter passed ("QZR.dll"
// alone when run by hand without one), and each controller binds a title of
// its own, which it passes to the engine as the window for progress.
//
// Header-only on purpose: both programs include it and the engine links
// nothing of the main program.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace zelwire {

enum MessageType : int32_t {
    MessageProgress = 10, // engine -> controller: int32 per-mille
    MessageStop = 11,     // controller -> engine: optional NUL-terminated name
    MessagePause = 12,
    MessageContinue = 13,
};

constexpr std::size_t PayloadSize = 270;
constexpr std::size_t RecordSize = 4 + 2 + PayloadSize;
constexpr std::string_view WindowPrefix = "zel-window:";
constexpr std::string_view EngineWindowTitle = "QZR.dll";
constexpr std::size_t MaxRunToken = 64;
// Put by a starter in front of the engine's arguments, followed by the run token.
constexpr std::string_view ControlOption = "--control=";

// A run token is 1 to 64 letters, digits, '.', '_' or '-': it becomes part
// of a socket name and of a process's command line.
inline bool isValidRunToken(std::string_view token) {
    if (token.empty() || token.size() > MaxRunToken)
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

// The control window of the engine run with `token`; the bare "QZR.dll" for a
// run without one.
inline std::string engineWindowTitle(std::string_view token) {
    std::string title(EngineWindowTitle);
    if (!token.empty())
        title.append(":").append(token);
    return title;
}

struct WindowMessage {
    int32_t type = 0;
    int16_t size = 0; // payload bytes in use, 0..270
    std::array<uint8_t, PayloadSize> payload{};
};

using Record = std::array<uint8_t, RecordSize>;

inline Record pack(const WindowMessage &message) {
    Record out{};
    const auto type = static_cast<uint32_t>(message.type);
    const auto size = static_cast<uint16_t>(message.size);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(type >> (8 * i));
    out[4] = static_cast<uint8_t>(size);
    out[5] = static_cast<uint8_t>(size >> 8);
    const std::size_t used =
        message.size < 0 ? 0 : std::min<std::size_t>(message.size, PayloadSize);
    std::memcpy(out.data() + 6, message.payload.data(), used);
    return out;
}

// A datagram of any other length is not a message. A size outside 0..270 is
// clamped so that nobody reads past the payload.
inline std::optional<WindowMessage> unpack(const uint8_t *data, std::size_t length) {
    if (length != RecordSize)
        return std::nullopt;
    WindowMessage message;
    uint32_t type = 0;
    for (int i = 0; i < 4; ++i)
        type |= uint32_t(data[i]) << (8 * i);
    message.type = static_cast<int32_t>(type);
    const auto size = static_cast<int16_t>(uint16_t(data[4]) | uint16_t(data[5]) << 8);
    message.size = size < 0 ? 0 : std::min<int16_t>(size, PayloadSize);
    std::memcpy(message.payload.data(), data + 6, message.size);
    return message;
}

inline WindowMessage makeMessage(int32_t type, const void *payload = nullptr,
                                 std::size_t size = 0) {
    WindowMessage message;
    message.type = type;
    message.size = static_cast<int16_t>(std::min(size, PayloadSize));
    if (payload)
        std::memcpy(message.payload.data(), payload, message.size);
    return message;
}

inline WindowMessage progressMessage(int32_t perMille) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(perMille) >> (8 * i));
    return makeMessage(MessageProgress, bytes, sizeof bytes);
}

inline int32_t progressValue(const WindowMessage &message) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(message.payload[i]) << (8 * i);
    return static_cast<int32_t>(value);
}

// Fills `address` with the abstract name of the window `title`. Fails when the
// name does not fit into sun_path.
inline bool windowAddress(std::string_view title, sockaddr_un &address, socklen_t &length) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::size_t nameLength = 1 + WindowPrefix.size() + title.size();
    if (nameLength > sizeof address.sun_path)
        return false;
    // sun_path[0] stays 0: the abstract namespace, nothing on the file system.
    std::memcpy(address.sun_path + 1, WindowPrefix.data(), WindowPrefix.size());
    std::memcpy(address.sun_path + 1 + WindowPrefix.size(), title.data(), title.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + nameLength);
    return true;
}

// Sends `message` from socket `fd` (any datagram socket of ours) to the window
// `title`. Never blocks; false when no such window exists or its queue is full.
inline bool sendFrom(int fd, std::string_view title, const WindowMessage &message) {
    sockaddr_un address;
    socklen_t length = 0;
    if (fd < 0 || !windowAddress(title, address, length))
        return false;
    const Record record = pack(message);
    const ssize_t sent = sendto(fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr *>(&address), length);
    return sent == static_cast<ssize_t>(record.size());
}

// FindWindow + SendMessage(WM_COPYDATA) in one call, through a short-lived socket.
inline bool sendWindowMessage(std::string_view title, const WindowMessage &message) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool sent = sendFrom(fd, title, message);
    if (fd >= 0)
        close(fd);
    return sent;
}

// "FindWindow": true when some process has bound the window `title`.
inline bool windowExists(std::string_view title) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!windowAddress(title, address, length))
        return false;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool found = connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    close(fd);
    return found;
}

// A bound window: receives the messages sent to its title. Messages from any
// other user, root included, are dropped: a local socket name is reachable by
// everyone, and the programs never talk across users (an engine runs as the
// user who started it).
class WindowEndpoint {
public:
    WindowEndpoint() = default;
    WindowEndpoint(const WindowEndpoint &) = delete;
    WindowEndpoint &operator=(const WindowEndpoint &) = delete;
    ~WindowEndpoint() { close(); }

    // False when the title is taken by another process or too long.
    bool bind(std::string_view title) {
        close();
        sockaddr_un address;
        socklen_t length = 0;
        if (!windowAddress(title, address, length))
            return false;
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return false;
        const int on = 1;
        if (setsockopt(m_fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
            ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
            close();
            return false;
        }
        return true;
    }

    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int fd() const { return m_fd; }

    // Takes one pending datagram without blocking. Datagrams that are not a
    // record, or that come from another user, are consumed and ignored.
    std::optional<WindowMessage> receive() {
        while (m_fd >= 0) {
            uint8_t data[RecordSize + 1];
            iovec io{data, sizeof data};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            msghdr header{};
            header.msg_iov = &io;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            const ssize_t got = recvmsg(m_fd, &header, MSG_DONTWAIT);
            if (got < 0)
                return std::nullopt; // EAGAIN: nothing pending
            if (!fromTrustedSender(header))
                continue;
            if (auto message = unpack(data, static_cast<std::size_t>(got)))
                return message;
        }
        return std::nullopt;
    }

private:
    static bool fromTrustedSender(msghdr &header) {
        for (cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred credentials;
                std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                return credentials.uid == getuid();
            }
        }
        return false;
    }

    int m_fd = -1;
};

} // namespace zelwire
