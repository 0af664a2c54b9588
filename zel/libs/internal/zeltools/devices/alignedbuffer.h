// A zero-filled heap buffer whose address is a multiple of 4096, as transfers
// that bypass the system cache need.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

class AlignedBuffer {
public:
    static constexpr std::size_t Alignment = 4096;

    explicit AlignedBuffer(std::size_t size)
        : m_size(size)
        , m_data(static_cast<unsigned char *>(
                     std::aligned_alloc(Alignment, roundUp(size == 0 ? 1 : size))),
                 &std::free) {
        if (m_data)
            std::memset(m_data.get(), 0, size);
    }

    unsigned char *data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    bool isNull() const { return !m_data; }

private:
    static std::size_t roundUp(std::size_t size) {
        return (size + Alignment - 1) / Alignment * Alignment;
    }

    std::size_t m_size;
    std::unique_ptr<unsigned char, decltype(&std::free)> m_data;
};
