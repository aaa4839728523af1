// The cipher under the fast generator: AES-256 in counter mode, from the system's own
// cryptography (OpenSSL on Linux, CNG on Windows), and the system's random source for keys.
// Private to the engine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fast_cipher {

/// `bytes` bytes from the system's random source; false when it gives none.
bool SystemRandom(std::uint8_t* out, std::size_t bytes);

/// One thread's cipher: a key schedule and a counter that runs on from call to call.
class CounterStream {
  public:
    CounterStream();
    ~CounterStream();
    CounterStream(const CounterStream&) = delete;
    CounterStream& operator=(const CounterStream&) = delete;

    /// Sets the 32-byte key. False when the cipher cannot be had.
    bool Key(const std::uint8_t* key);
    /// The stream from counter block `counter` (16 bytes, big-endian, counting up by one per
    /// 16 bytes) for `length` bytes, a multiple of 16, into `out`. False on a cipher failure.
    bool Make(const std::uint8_t* counter, unsigned char* out, std::uint32_t length);

  private:
    struct State;
    State* m_state;
};

}  // namespace fast_cipher
