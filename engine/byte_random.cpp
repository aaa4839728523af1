#include "engine/byte_random.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>

namespace {

constexpr std::uint8_t kGolden = 0xB9;  // the lowest byte of the golden-ratio constant

std::uint8_t* TakeTable() {
    void* table = std::malloc(256);
    if (table == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<std::uint8_t*>(table);
}

// Reverses eight bytes; compilers turn this into one byte-swap instruction.
std::uint64_t Reverse8(std::uint64_t v) {
    v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
    return (v << 32) | (v >> 32);
}

// out[k] = in[k] + value for the 256 entries; the tables never overlap, which lets the compiler
// use vector adds.
void AddToEach(std::uint8_t* __restrict out, const std::uint8_t* __restrict in,
               std::uint8_t value) {
    for (int k = 0; k < 256; ++k) {
        out[k] = static_cast<std::uint8_t>(in[k] + value);
    }
}

}  // namespace

ByteRandom::ByteRandom(unsigned a, unsigned b, unsigned c) {
    m_state.count = 0;
    m_state.results = TakeTable();
    try {
        m_state.memory = TakeTable();
    } catch (...) {
        std::free(m_state.results);
        throw;
    }
    std::memset(m_state.results, 0, 256);
    m_state.a = static_cast<std::uint8_t>(a);
    m_state.b = static_cast<std::uint8_t>(b);
    m_state.c = static_cast<std::uint8_t>(c);
    Init(&m_state);
}

ByteRandom::~ByteRandom() {
    std::free(m_state.memory);
    std::free(m_state.results);
}

void ByteRandom::Mix(std::uint8_t& w1, std::uint8_t& w2, std::uint8_t& w3, std::uint8_t& w4,
                     std::uint8_t& w5, std::uint8_t& w6, std::uint8_t& w7, std::uint8_t& w8) {
    // On bytes only the right shifts of 32-bit ISAAC's mix survive; the rest shift to zero.
    w4 += w1;
    w2 = static_cast<std::uint8_t>((w2 + w3) ^ (w3 >> 2));
    w5 += w2;
    w3 += w4;
    w6 += w3;
    w4 += w5;
    w7 += w4;
    w5 += w6;
    w8 += w5;
    w6 = static_cast<std::uint8_t>((w6 + w7) ^ (w7 >> 4));
    w1 += w6;
    w7 += w8;
    w2 += w7;
    w8 += w1;
    w3 += w8;
    w1 += w2;
}

void ByteRandom::Init(ByteRandomState* state) {
    std::uint8_t w[8];
    std::memset(w, kGolden, sizeof w);
    for (int round = 0; round < 4; ++round) {
        Mix(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    }
    // Two sweeps: the first spreads the seed (the results table), the second the table itself.
    for (const std::uint8_t* source : {state->results, state->memory}) {
        for (int i = 0; i < 256; i += 8) {
            for (int j = 0; j < 8; ++j) {
                w[j] = static_cast<std::uint8_t>(w[j] + source[i + j]);
            }
            Mix(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
            std::memcpy(state->memory + i, w, 8);
        }
    }
    // a, b, c stay as stored: they are the only way the seed bytes reach the stream. The batch
    // computed here is never delivered, because count 0 makes the first NextByte compute anew.
    Generate(state);
    state->count = 0;
}

void ByteRandom::Seed(unsigned a, unsigned b, unsigned c, const unsigned char* block) {
    if (block != nullptr) {
        std::memcpy(m_state.results, block, 256);
    } else {
        std::memset(m_state.results, 0, 256);
    }
    m_state.a = static_cast<std::uint8_t>(a);
    m_state.b = static_cast<std::uint8_t>(b);
    m_state.c = static_cast<std::uint8_t>(c);
    Init(&m_state);
}

void ByteRandom::Generate(ByteRandomState* state) {
    std::uint8_t* __restrict memory = state->memory;
    std::uint8_t* __restrict results = state->results;
    const std::uint8_t c = static_cast<std::uint8_t>(state->c + 1);
    std::uint8_t acc = state->a;

    // Step 0 is the only one that replaces memory[0], and every step's result is memory[0] read
    // after its store plus the entry it replaced. So memory[0]'s new value is known after step 0,
    // and each result is simply the entry's old value plus it: one pass over the table, done
    // before any other entry changes.
    // Each step reads the entry that its own entry's old value points to, and no entry is
    // replaced before its own step: so every step's index is known now, in one vector pass,
    // and the steps below save the masking.
    std::uint8_t index[256];
    for (int k = 0; k < 256; ++k) {
        index[k] = static_cast<std::uint8_t>(memory[k] & 0xFC);
    }
    acc = static_cast<std::uint8_t>(acc + memory[128]);
    const std::uint8_t first = static_cast<std::uint8_t>(memory[index[0]] + acc + state->b + c);
    AddToEach(results, memory, first);
    memory[0] = first;

    // The remaining steps: each takes the previous step's result as its `last`. Reads of memory
    // see the entries already replaced in this batch, so each store must precede later loads.
    auto step = [&](int k) {
        memory[k] = static_cast<std::uint8_t>(memory[index[k]] + acc + results[k - 1]);
    };
    auto shiftRight = [&] { acc = static_cast<std::uint8_t>(acc ^ (acc >> 6)); };
    auto shiftLeft = [&] { acc = static_cast<std::uint8_t>(acc ^ (acc << 2)); };
    // Four steps from k, whose partner entries start at p: the shift terms go by k mod 4.
    auto group = [&](int k, int p) {
        acc = static_cast<std::uint8_t>(acc + memory[p]);
        step(k);
        shiftRight();
        acc = static_cast<std::uint8_t>(acc + memory[p + 1]);
        step(k + 1);
        shiftLeft();
        acc = static_cast<std::uint8_t>(acc + memory[p + 2]);
        step(k + 2);
        acc = static_cast<std::uint8_t>(acc + memory[p + 3]);
        step(k + 3);
    };
    shiftRight();
    acc = static_cast<std::uint8_t>(acc + memory[129]);
    step(1);
    shiftLeft();
    acc = static_cast<std::uint8_t>(acc + memory[130]);
    step(2);
    acc = static_cast<std::uint8_t>(acc + memory[131]);
    step(3);
    // Split where the partner index wraps round, so that both halves address it at a fixed
    // distance from k.
    for (int k = 4; k < 128; k += 4) {
        group(k, k + 128);
    }
    for (int k = 128; k < 256; k += 4) {
        group(k, k - 128);
    }
    state->b = results[255];
    state->a = acc;
    state->c = c;
}

void ByteRandom::Fill(unsigned char* buffer, std::uint32_t length) {
    while (length != 0) {
        unsigned available = m_state.count;
        if (available == 0) {
            Generate(&m_state);
            available = 256;
        }
        const unsigned take = length < available ? length : available;
        // The batch is delivered from its top down: copy the stretch below `available` reversed.
        const std::uint8_t* top = m_state.results + available;
        unsigned done = 0;
        for (; done + 8 <= take; done += 8) {
            std::uint64_t v;
            std::memcpy(&v, top - done - 8, 8);
            v = Reverse8(v);
            std::memcpy(buffer + done, &v, 8);
        }
        for (; done < take; ++done) {
            buffer[done] = top[-1 - static_cast<int>(done)];
        }
        m_state.count = static_cast<std::uint8_t>(available - take);
        buffer += take;
        length -= take;
    }
}

void ByteRandom::SeedFromTime(std::uint32_t seconds) {
    Seed(seconds & 0xFF, (seconds >> 8) & 0xFF, (seconds >> 16) & 0xFF);
}

std::uint32_t ClockSeconds() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

void ByteRandom::CopyStreamFrom(const ByteRandom& other) {
    std::memcpy(m_state.results, other.m_state.results, 256);
    std::memcpy(m_state.memory, other.m_state.memory, 256);
    m_state.count = other.m_state.count;
    m_state.a = other.m_state.a;
    m_state.b = other.m_state.b;
    m_state.c = other.m_state.c;
}
