// The fast generator's cipher on OpenSSL: EVP AES-256-CTR over zeros, and getrandom for keys.
#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "counter_stream.h"

namespace fast_cipher {

namespace {
// The cipher runs over zeros: its output is the stream itself.
constexpr std::uint32_t kZeroBytes = 64 * 1024;
alignas(64) const unsigned char kZeros[kZeroBytes] = {};
}  // namespace

bool SystemRandom(std::uint8_t* out, std::size_t bytes) {
    std::size_t got = 0;
    // getrandom may deliver less than was asked for or be interrupted by a signal, so the loop
    // continues behind the bytes already received and retries on EINTR. Any other error ends it,
    // with `out` possibly filled in part.
    while (got < bytes) {
        const ssize_t n = getrandom(out + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

struct CounterStream::State {
    EVP_CIPHER_CTX* context = nullptr;
};

CounterStream::CounterStream() : m_state(new State) {}

CounterStream::~CounterStream() {
    if (m_state->context)
        EVP_CIPHER_CTX_free(m_state->context);
    delete m_state;
}

// The context is created on the first call and reused for later keys. No counter is given here,
// because Make sets one on every call.
bool CounterStream::Key(const std::uint8_t* key) {
    if (!m_state->context)
        m_state->context = EVP_CIPHER_CTX_new();
    return m_state->context &&
           EVP_EncryptInit_ex(m_state->context, EVP_aes_256_ctr(), nullptr, key, nullptr) == 1;
}

bool CounterStream::Make(const std::uint8_t* counter, unsigned char* out, std::uint32_t length) {
    // The null cipher and key keep what Key installed and only the counter is replaced, so the
    // stream restarts at `counter` whatever was made before.
    if (!m_state->context ||
        EVP_EncryptInit_ex(m_state->context, nullptr, nullptr, nullptr, counter) != 1)
        return false;
    // The context carries the counter from one part to the next, so the parts join into one
    // stream. 150000 bytes go as 65536, 65536 and 18928.
    while (length != 0) {
        const std::uint32_t part = std::min(length, kZeroBytes);
        int moved = 0;
        if (EVP_EncryptUpdate(m_state->context, out, &moved, kZeros, static_cast<int>(part)) != 1 ||
            moved != static_cast<int>(part))
            return false;
        out += part;
        length -= part;
    }
    return true;
}

}  // namespace fast_cipher
