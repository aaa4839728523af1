#include "engine/fast_random.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "cipher/counter_stream.h"

namespace {

std::atomic<std::uint64_t> g_nextId{1};

// Each thread keeps one cipher keyed for the generator it used last, and a stretch of that
// generator's stream made ahead: the schemes ask sector by sector, and one cipher call per
// sector would cost more than the cipher itself. Long runs go straight into the caller's
// buffer.
constexpr std::uint32_t kAhead = 64 * 1024;

struct ThreadStream {
    fast_cipher::CounterStream cipher;
    std::uint64_t generator = 0;  // id of the generator keyed in; 0: none
    std::uint32_t pass = 0;
    std::uint64_t first = 0;  // disk offset of ahead[0]
    std::uint32_t made = 0;   // bytes of ahead that hold the stream
    alignas(64) unsigned char ahead[kAhead];
};

thread_local ThreadStream t_stream;

// The counter block of a place: the pass in the high eight bytes, the 16-byte block of the
// disk in the low eight, both big-endian as the counter mode counts.
void CounterBlock(std::uint32_t pass, std::uint64_t offset, std::uint8_t (&block)[16]) {
    const std::uint64_t high = pass;
    const std::uint64_t low = offset / 16;
    for (int i = 0; i < 8; ++i) {
        block[7 - i] = static_cast<std::uint8_t>(high >> (8 * i));
        block[15 - i] = static_cast<std::uint8_t>(low >> (8 * i));
    }
}

[[noreturn]] void CipherFailed() {
    throw std::runtime_error("the AES-256-CTR cipher could not be set up");
}

void Make(ThreadStream& s, std::uint32_t pass, std::uint64_t offset, unsigned char* out,
          std::uint32_t length) {
    std::uint8_t block[16];
    CounterBlock(pass, offset, block);
    if (!s.cipher.Make(block, out, length))
        CipherFailed();
}

}  // namespace

std::shared_ptr<const FastRandom> FastRandom::Create() {
    Key key;
    if (!fast_cipher::SystemRandom(key.data(), key.size()))
        throw std::runtime_error(
            "no key for the fast generator: the system's random source "
            "gives nothing");
    auto generator = std::make_shared<const FastRandom>(key);
    std::memset(key.data(), 0, key.size());
    return generator;
}

FastRandom::FastRandom(const Key& key) : m_key(key), m_id(g_nextId.fetch_add(1)) {}

FastRandom::~FastRandom() {
    // The key goes with the generator; a thread's cipher keyed with it is keyed anew before
    // it serves another generator (ids are never reused).
    volatile std::uint8_t* p = m_key.data();
    for (std::size_t i = 0; i < m_key.size(); ++i)
        p[i] = 0;
}

void FastRandom::Fill(std::uint32_t pass, std::uint64_t offset, unsigned char* buffer,
                      std::uint32_t length) const {
    ThreadStream& s = t_stream;
    if (s.generator != m_id) {
        if (!s.cipher.Key(m_key.data()))
            CipherFailed();
        s.generator = m_id;
        s.made = 0;
    }
    while (length != 0) {
        const bool inside =
            s.made != 0 && s.pass == pass && offset >= s.first && offset < s.first + s.made;
        if (!inside && length >= kAhead) {
            // A long run goes straight into the buffer; the stretch made ahead stays valid.
            const std::uint32_t whole = length - length % 16;
            Make(s, pass, offset, buffer, whole);
            buffer += whole;
            offset += whole;
            length -= whole;
            continue;
        }
        if (!inside) {
            // The stretch that starts here.
            Make(s, pass, offset - offset % 16, s.ahead, kAhead);
            s.pass = pass;
            s.first = offset - offset % 16;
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
