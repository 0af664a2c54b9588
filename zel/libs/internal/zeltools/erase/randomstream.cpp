#include "randomstream.h"

#include "logger.h"

#include <sodium.h>

#include <cstring>

RandomStream::RandomStream() {
    // Picks the fastest cipher code for this processor; where it cannot tell,
    // the portable code serves, so its failure changes nothing but speed.
    if (sodium_init() < 0)
        ZEL_LOG_WARN(QStringLiteral("libsodium uses its portable code"));
    randombytes_buf(m_key.data(), m_key.size());
}

void RandomStream::fill(unsigned char *buffer, std::size_t length) {
    unsigned char nonce[crypto_stream_chacha20_NONCEBYTES];
    static_assert(sizeof nonce == sizeof m_nonce);
    std::memcpy(nonce, &m_nonce, sizeof nonce);
    ++m_nonce;
    crypto_stream_chacha20(buffer, length, nonce, m_key.data());
}
