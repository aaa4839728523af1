// The random byte source of the DoD, Schneier, Gutmann and custom schemes: ISAAC carried out
// entirely on bytes. It fills sectors with noise; it is no cryptographic source.
#pragma once

#include <cstdint>

/// The generator's state record, handed to Init and Generate by the generator itself.
struct ByteRandomState {
    std::uint8_t count;     // result bytes of the current batch not yet delivered; counts down
    std::uint8_t* results;  // the current batch of 256 results; also the seed input of Init
    std::uint8_t* memory;   // the internal table of 256 bytes
    std::uint8_t a;         // accumulator carried from batch to batch; first seed byte
    std::uint8_t b;         // last result of the previous batch; second seed byte
    std::uint8_t c;         // batch counter; third seed byte
};

class ByteRandom {
  public:
    /// Takes both tables from the C heap (std::bad_alloc when it has none), zero-fills the
    /// results, stores the low bytes of a, b, c and calls Init.
    explicit ByteRandom(unsigned a = 0, unsigned b = 0, unsigned c = 0);
    /// Returns both tables to the C heap.
    virtual ~ByteRandom();
    ByteRandom(const ByteRandom&) = delete;
    ByteRandom& operator=(const ByteRandom&) = delete;

    /// Builds the memory table from the results table and a, b, c, then discards one batch.
    virtual void Init(ByteRandomState* state);
    /// Stores the low bytes of a, b, c, copies the 256-byte block into the results (zeros when
    /// block is null) and calls Init.
    virtual void Seed(unsigned a, unsigned b, unsigned c, const unsigned char* block = nullptr);
    /// Computes the next batch of 256 result bytes.
    virtual void Generate(ByteRandomState* state);
    /// The mixing step on eight bytes, all arithmetic modulo 256.
    virtual void Mix(std::uint8_t& w1, std::uint8_t& w2, std::uint8_t& w3, std::uint8_t& w4,
                     std::uint8_t& w5, std::uint8_t& w6, std::uint8_t& w7, std::uint8_t& w8);

    /// The next byte of the stream; each batch is delivered from its top index down.
    unsigned char NextByte() {
        const std::uint8_t remembered = m_state.count--;
        if (remembered != 0) {
            return m_state.results[m_state.count];
        }
        Generate(&m_state);
        m_state.count = 255;
        return m_state.results[255];
    }

    /// The next length bytes of the stream, exactly the bytes length calls of NextByte give.
    void Fill(unsigned char* buffer, std::uint32_t length);

    /// Seeds from a 32-bit calendar time as the schemes do: its three low bytes, no block (the
    /// top byte does not reach the stream).
    void SeedFromTime(std::uint32_t seconds);

    /// Takes over other's place in its stream: from here on both give the same bytes.
    void CopyStreamFrom(const ByteRandom& other);

  protected:
    ByteRandomState m_state;
};

/// The current calendar time in seconds, cut to the 32 bits the schemes seed from.
std::uint32_t ClockSeconds();
