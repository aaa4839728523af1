#include "engine/fast_random.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

std::atomic<std::uint64_t> g_nextId{1};

// Each thread keeps one cipher context with the key schedule of the generator it used last,
// and a stretch of that generator's stream made ahead: the schemes ask sector by sector, and
// one cipher call per sector would cost more than the cipher itself.
constexpr std::uint32_t kAhead = 64 * 1024;

// The cipher runs over zeros: its output is the stream itself.
alignas(64) const unsigned char kZeros[kAhead] = {};

struct ThreadStream {
    EVP_CIPHER_CTX* context = nullptr;
    std::uint64_t generator = 0;  // id of the generator keyed in; 0: none
    std::uint32_t pass = 0;
    std::uint64_t first = 0;  // disk offset of ahead[0]
    std::uint32_t made = 0;   // bytes of ahead that hold the stream
    alignas(64) unsigned char ahead[kAhead];

    ~ThreadStream() {
        if (context)
            EVP_CIPHER_CTX_free(context);
    }
};

thread_local ThreadStream t_stream;

// The counter block of a place: the pass in the high eight bytes, the 16-byte block of the
// disk in the low eight, both big-endian as the counter mode counts.
void CounterBlock(std::uint32_t pass, std::uint64_t offset, unsigned char (&block)[16]) {
    const std::uint64_t high = pass;
    const std::uint64_t low = offset / 16;
    for (int i = 0; i < 8; ++i) {
        block[7 - i] = static_cast<unsigned char>(high >> (8 * i));
        block[15 - i] = static_cast<unsigned char>(low >> (8 * i));
    }
}

[[noreturn]] void CipherFailed() {
    throw std::runtime_error("the AES-256-CTR cipher could not be set up");
}

}  // namespace

std::shared_ptr<const FastRandom> FastRandom::Create() {
    Key key;
    std::size_t got = 0;
    while (got < key.size()) {
        const ssize_t n = getrandom(key.data() + got, key.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("no key from the system's random source: ") +
                                     std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    auto generator = std::make_shared<const FastRandom>(key);
    std::memset(key.data(), 0, key.size());
    return generator;
}

FastRandom::FastRandom(const Key& key) : m_key(key), m_id(g_nextId.fetch_add(1)) {}

FastRandom::~FastRandom() {
    // The key goes with the generator; a thread's context keyed with it is keyed anew before
    // it is used for another generator (ids are never reused).
    volatile std::uint8_t* p = m_key.data();
    for (std::size_t i = 0; i < m_key.size(); ++i)
        p[i] = 0;
}

void FastRandom::Fill(std::uint32_t pass, std::uint64_t offset, unsigned char* buffer,
                      std::uint32_t length) const {
    ThreadStream& s = t_stream;
    if (!s.context) {
        s.context = EVP_CIPHER_CTX_new();
        if (!s.context)
            CipherFailed();
    }
    if (s.generator != m_id) {
        if (EVP_EncryptInit_ex(s.context, EVP_aes_256_ctr(), nullptr, m_key.data(), nullptr) != 1)
            CipherFailed();
        s.generator = m_id;
        s.made = 0;
    }
    while (length != 0) {
        const bool inside =
            s.made != 0 && s.pass == pass && offset >= s.first && offset < s.first + s.made;
        if (!inside && length >= kAhead) {
            // A long run goes straight into the buffer; the stretch made ahead stays valid.
            unsigned char block[16];
            CounterBlock(pass, offset, block);
            if (EVP_EncryptInit_ex(s.context, nullptr, nullptr, nullptr, block) != 1)
                CipherFailed();
            while (length != 0) {
                const std::uint32_t part = std::min(length, kAhead);
                int moved = 0;
                if (EVP_EncryptUpdate(s.context, buffer, &moved, kZeros, static_cast<int>(part)) !=
                        1 ||
                    moved != static_cast<int>(part))
                    CipherFailed();
                buffer += part;
                length -= part;
            }
            return;
        }
        if (!inside) {
            // Make the stretch that starts here.
            unsigned char block[16];
            CounterBlock(pass, offset, block);
            int moved = 0;
            if (EVP_EncryptInit_ex(s.context, nullptr, nullptr, nullptr, block) != 1 ||
                EVP_EncryptUpdate(s.context, s.ahead, &moved, kZeros, kAhead) != 1 ||
                moved != static_cast<int>(kAhead))
                CipherFailed();
            s.pass = pass;
            s.first = offset;
            s.made = kAhead;
        }
        const auto at = static_cast<std::uint32_t>(offset - s.first);
        const std::uint32_t part = std::min(length, s.made - at);
        std::memcpy(buffer, s.ahead + at, part);
        buffer += part;
        offset += part;
        length -= part;
    }
}
