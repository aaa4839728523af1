// The fast generator's cipher on Windows CNG: AES-256 over the counter blocks themselves
// (electronic code book on a run of consecutive counters is counter mode), and
// BCryptGenRandom for keys.
#include <windows.h>

#include <bcrypt.h>

#include <cstring>

#include "counter_stream.h"

namespace fast_cipher {

bool SystemRandom(std::uint8_t* out, std::size_t bytes) {
    // Success is status 0. The null algorithm handle goes with the flag, which has the system
    // choose its own preferred generator.
    return BCryptGenRandom(nullptr, out, static_cast<ULONG>(bytes),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

// Both handles stay null until Key opens them, and the destructor and Make go by that.
struct CounterStream::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
};

CounterStream::CounterStream() : m_state(new State) {}

CounterStream::~CounterStream() {
    // The key goes first, because it was made from the provider that is closed after it.
    if (m_state->key)
        BCryptDestroyKey(m_state->key);
    if (m_state->algorithm)
        BCryptCloseAlgorithmProvider(m_state->algorithm, 0);
    delete m_state;
}

bool CounterStream::Key(const std::uint8_t* key) {
    if (!m_state->algorithm) {
        if (BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0) != 0)
            return false;
        // CNG's AES chains blocks by default, which would make each counter block depend on the
        // one before. The mode is set on the provider before any key is made from it, and its size
        // is in bytes with the terminating zero.
        const wchar_t mode[] = BCRYPT_CHAIN_MODE_ECB;
        if (BCryptSetProperty(m_state->algorithm, BCRYPT_CHAINING_MODE,
                              reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)), sizeof mode,
                              0) != 0)
            return false;
    }
    if (m_state->key) {
        BCryptDestroyKey(m_state->key);
        m_state->key = nullptr;
    }
    return BCryptGenerateSymmetricKey(m_state->algorithm, &m_state->key, nullptr, 0,
                                      const_cast<PUCHAR>(key), 32, 0) == 0;
}

bool CounterStream::Make(const std::uint8_t* counter, unsigned char* out, std::uint32_t length) {
    if (!m_state->key)
        return false;
    // The counter blocks, then each enciphered where it stands.
    unsigned char block[16];
    std::memcpy(block, counter, 16);
    // Whole blocks are copied, so `length` must be a multiple of 16 for the last one to end inside
    // `out`.
    for (std::uint32_t at = 0; at < length; at += 16) {
        std::memcpy(out + at, block, 16);
        // Adds one to the big-endian counter, carrying left only while a byte wraps to zero: a
        // tail of 00 FF becomes 01 00, and sixteen FF bytes become all zeros.
        for (int i = 15; i >= 0 && ++block[i] == 0; --i) {
        }
    }
    ULONG written = 0;
    return BCryptEncrypt(m_state->key, out, length, nullptr, nullptr, 0, out, length, &written,
                         0) == 0 &&
           written == length;
}

}  // namespace fast_cipher
