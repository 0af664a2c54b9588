// The random bytes of erase passes and of the names files get before deletion.
#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

// The ChaCha20 key stream under a key drawn from the system's random source,
// with a fresh nonce for every fill: unpredictable, and fast enough to keep up
// with a disk written at full speed.
class RandomStream {
public:
    RandomStream();
    RandomStream(const RandomStream &) = delete;
    RandomStream &operator=(const RandomStream &) = delete;

    void fill(unsigned char *buffer, std::size_t length);

private:
    std::array<unsigned char, 32> m_key{};
    quint64 m_nonce = 0;
};
