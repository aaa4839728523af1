/*
 * Checks the ByteRandom generator against fixed vectors, against a second plain implementation and
 * against itself. PlainGenerator repeats the algorithm independently, and ObservedRandom hooks
 * Generate to count batches and to dirty the state. Output comes in batches of 256 bytes, so many
 * draws are sized to end inside a batch or right at its edge. Two generators given the same seed
 * must stay in step byte for byte, whether they are read through NextByte or Fill.
 */
#include "engine/byte_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "case_name.h"
#include "scheme_test_util.h"

using scheme_test::Draw;
using scheme_test::Hex;

namespace {

using zeltest::PrintTo;  // table rows print as their names

// The generator written step by step as plainly as possible, one byte variable per word and
// every table access through the array, to check the product's faster batch loop against.
class PlainGenerator {
  public:
    // Seeding stirs a constant into eight words, then spreads them over the memory table in two
    // passes. results_ is still all zeros in the first pass and adds nothing, which corresponds to
    // seeding the product without a block.
    PlainGenerator(std::uint8_t a, std::uint8_t b, std::uint8_t c) : a_(a), b_(b), c_(c) {
        std::uint8_t w[8];
        std::memset(w, 0xB9, 8);
        for (int i = 0; i < 4; ++i) {
            Mix(w);
        }
        for (int i = 0; i < 256; i += 8) {
            for (int j = 0; j < 8; ++j)
                w[j] = static_cast<std::uint8_t>(w[j] + results_[i + j]);
            Mix(w);
            for (int j = 0; j < 8; ++j)
                memory_[i + j] = w[j];
        }
        // The second pass feeds the table back into the words, so that entries written late in the
        // first pass also influence the early ones.
        for (int i = 0; i < 256; i += 8) {
            for (int j = 0; j < 8; ++j)
                w[j] = static_cast<std::uint8_t>(w[j] + memory_[i + j]);
            Mix(w);
            for (int j = 0; j < 8; ++j)
                memory_[i + j] = w[j];
        }
        // This batch changes a_, b_, c_ and the memory table, but its results are never handed
        // out: with the count at 0 the first Next() computes another one. Leaving it out would
        // shift the stream by a batch.
        Generate();
        count_ = 0;
    }

    // Hands out a batch from the top down: results_[255] right after Generate, then 254 and so on
    // to 0. The count then stands at 0 and the next call starts a new batch.
    std::uint8_t Next() {
        const std::uint8_t remembered = count_;
        count_ = static_cast<std::uint8_t>(count_ - 1);
        if (remembered != 0)
            return results_[count_];
        Generate();
        count_ = 255;
        return results_[255];
    }

  private:
    static void Mix(std::uint8_t* w) {
        // The names are references to the caller's eight bytes, so the additions below change w in
        // place.
        auto& [w1, w2, w3, w4, w5, w6, w7, w8] = *reinterpret_cast<std::uint8_t(*)[8]>(w);
        // Each step uses words already changed by the steps above, so the order is part of the
        // algorithm. Sums wrap at 256.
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

    void Generate() {
        c_ = static_cast<std::uint8_t>(c_ + 1);
        std::uint8_t acc = a_;
        std::uint8_t last = static_cast<std::uint8_t>(b_ + c_);
        for (int k = 0; k < 256; ++k) {
            // The partner entry lies half a table away: 128 for k = 0, and 72 for k = 200. From k
            // = 128 on it is an entry already rewritten in this batch.
            const int p = (k + 128) % 256;
            // The shift goes by k mod 4: right by 6 for 1, left by 2 for 2, and nothing for 0 and
            // 3.
            std::uint8_t s = 0;
            if (k % 4 == 1)
                s = static_cast<std::uint8_t>(acc >> 6);
            if (k % 4 == 2)
                s = static_cast<std::uint8_t>(acc << 2);
            // Has to be saved first, since the entry is overwritten below while its old value is
            // still needed for the result.
            const std::uint8_t x = memory_[k];
            acc = static_cast<std::uint8_t>((acc ^ s) + memory_[p]);
            // The mask rounds the index down to a multiple of four, so x = 0x87 reads entry 0x84.
            const std::uint8_t y = static_cast<std::uint8_t>(memory_[x & 0xFC] + acc + last);
            memory_[k] = y;
            // Read after the store, so for k = 0 this is the value just written.
            last = static_cast<std::uint8_t>(memory_[0] + x);
            results_[k] = last;
        }
        // The last result and the accumulator carry over into the next batch.
        b_ = last;
        a_ = acc;
    }

    std::uint8_t a_, b_, c_;
    // How many results of the current batch are still unread.
    std::uint8_t count_ = 0;
    std::uint8_t results_[256] = {};
    std::uint8_t memory_[256] = {};
};

// Counts the batches the generator computes and can spoil the memory table before seeding.
class ObservedRandom : public ByteRandom {
  public:
    // Counts batches computed through the virtual call. Those made while the base class is being
    // constructed are not counted, because the override is not in effect yet.
    void Generate(ByteRandomState* state) override {
        ++generated;
        ByteRandom::Generate(state);
    }
    void Spoil(std::uint8_t value) { std::memset(m_state.memory, value, 256); }
    int generated = 0;
};

struct VectorCase {
    const char* name;
    // Wider than a byte on purpose, so that a row can pass values with high bits set.
    unsigned a, b, c;
    std::vector<unsigned char> first16;
};

const VectorCase kVectorCases[] = {
    {.name = "Seed000",
     .a = 0,
     .b = 0,
     .c = 0,
     .first16 = {0x7F, 0xFB, 0xE4, 0x58, 0x39, 0xC2, 0x72, 0xA2, 0x2D, 0x1C, 0x22, 0xDE, 0xA9, 0x76,
                 0x17, 0x11}},
    {.name = "Seed123",
     .a = 1,
     .b = 2,
     .c = 3,
     .first16 = {0x78, 0xCB, 0x86, 0x5B, 0xDF, 0xFA, 0x3B, 0xBC, 0xED, 0xAE, 0x65, 0xD3, 0xCC, 0x60,
                 0x45, 0x5B}},
    // Only the low byte of each argument counts.
    {.name = "HighBitsIgnored",
     .a = 0x301,
     .b = 0xFF02,
     .c = 0x12345603,
     .first16 = {0x78, 0xCB, 0x86, 0x5B, 0xDF, 0xFA, 0x3B, 0xBC, 0xED, 0xAE, 0x65, 0xD3, 0xCC, 0x60,
                 0x45, 0x5B}},
};

class ByteRandomVectors : public testing::TestWithParam<VectorCase> {};

TEST_P(ByteRandomVectors, FirstSixteenBytesAfterSeed) {
    const VectorCase& c = GetParam();
    // Starts from another seed, so the vectors also show that Seed replaces the earlier state.
    ByteRandom random(0, 0, 0);
    random.Seed(c.a, c.b, c.c);
    EXPECT_EQ(Hex(Draw(random, 16)), Hex(c.first16));
}

TEST_P(ByteRandomVectors, ConstructorSeedsLikeSeed) {
    const VectorCase& c = GetParam();
    ByteRandom random(c.a, c.b, c.c);
    EXPECT_EQ(Hex(Draw(random, 16)), Hex(c.first16));
}

TEST_P(ByteRandomVectors, MemoryTableBeforeInitHasNoEffect) {
    const VectorCase& c = GetParam();
    for (std::uint8_t junk : {0x00, 0x5A, 0xFF}) {
        ObservedRandom random;
        // 1000 is 3 * 256 + 232, so the fourth batch is left partly read.
        Draw(random, 1000);  // state left well inside some batch
        random.Spoil(junk);
        random.Seed(c.a, c.b, c.c);
        EXPECT_EQ(Hex(Draw(random, 16)), Hex(c.first16)) << "memory filled with " << int(junk);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ByteRandomVectors, testing::ValuesIn(kVectorCases),
                         zeltest::CaseName());

TEST(ByteRandom, ZeroBlockEqualsNoBlockAndBlockChangesStream) {
    unsigned char zeros[256] = {};
    ByteRandom noBlock, zeroBlock, withBlock;
    noBlock.Seed(9, 8, 7);
    zeroBlock.Seed(9, 8, 7, zeros);
    unsigned char block[256];
    for (int i = 0; i < 256; ++i)
        block[i] = static_cast<unsigned char>(i * 7 + 1);
    withBlock.Seed(9, 8, 7, block);
    // 600 bytes reach into the third batch, so the comparison covers more than the first results.
    const auto expected = Draw(noBlock, 600);
    EXPECT_EQ(Draw(zeroBlock, 600), expected);
    EXPECT_NE(Draw(withBlock, 600), expected);
}

TEST(ByteRandom, ReseedingRestartsTheStream) {
    ByteRandom random;
    random.Seed(1, 2, 3);
    const auto first = Draw(random, 700);
    random.Seed(1, 2, 3);
    EXPECT_EQ(Draw(random, 700), first);
}

TEST(ByteRandom, GenerateRunsOnFirstByteAndEvery256th) {
    ObservedRandom random;
    random.Seed(4, 5, 6);
    ASSERT_EQ(random.generated, 1) << "Init computes one batch of its own";
    // Cleared so that the loop counts only the batches caused by drawing.
    random.generated = 0;
    std::vector<int> batchesAfter(1025);
    for (int n = 1; n <= 1024; ++n) {
        random.NextByte();
        batchesAfter[n] = random.generated;
    }
    for (int n = 1; n <= 1024; ++n) {
        // Bytes 1 to 256 need one batch and byte 257 the second: (257 - 1) / 256 + 1 = 2.
        ASSERT_EQ(batchesAfter[n], (n - 1) / 256 + 1) << "after byte " << n;
    }

    // The bulk fill keeps the same rhythm: the 1024 bytes above used four batches exactly, so
    // the next byte needs a fifth and the 256 after it a sixth.
    unsigned char sector[257];
    random.Fill(sector, 1);
    EXPECT_EQ(random.generated, 5);
    random.Fill(sector, 255);
    EXPECT_EQ(random.generated, 5);
    random.Fill(sector, 1);
    EXPECT_EQ(random.generated, 6);
}

// Long streams against the plain step-by-step form: batches far past the first, for seeds
// that exercise every seed byte.
TEST(ByteRandom, LongStreamMatchesPlainForm) {
    const unsigned seeds[][3] = {
        {0, 0, 0}, {1, 2, 3}, {0xFF, 0xFF, 0xFF}, {0x80, 0x00, 0x7F}, {0x13, 0xC7, 0xFE}};
    for (const auto& s : seeds) {
        ByteRandom random;
        random.Seed(s[0], s[1], s[2]);
        PlainGenerator plain(static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]),
                             static_cast<std::uint8_t>(s[2]));
        // 300 batches take the one-byte batch counter c_ past its wrap at 256.
        for (int i = 0; i < 256 * 300; ++i) {
            ASSERT_EQ(random.NextByte(), plain.Next())
                << "seed " << s[0] << "," << s[1] << "," << s[2] << " byte " << i;
        }
    }
}

TEST(ByteRandom, SeedFromTimeUsesThreeLowBytes) {
    ByteRandom fromTime, direct, otherTop;
    fromTime.SeedFromTime(0x12345678);
    // The lowest byte of the time is the first seed value, the next one the second, and so on.
    direct.Seed(0x78, 0x56, 0x34);
    otherTop.SeedFromTime(0xAB345678);  // differs only in the unused top byte
    const auto expected = Draw(direct, 300);
    EXPECT_EQ(Draw(fromTime, 300), expected);
    EXPECT_EQ(Draw(otherTop, 300), expected);
}

// Fill must give exactly the bytes NextByte gives, whatever stretches it is asked for and
// wherever in a batch the previous caller left off.
struct FillCase {
    const char* name;
    std::vector<std::uint32_t> chunks;  // 0 stands for a single NextByte between fills
};

// The lengths add up to or step over multiples of 256, so that fills start and stop at, before and
// after batch edges.
const FillCase kFillCases[] = {
    {.name = "Sector512", .chunks = {512, 512, 512}},
    {.name = "Sector4096", .chunks = {4096, 4096}},
    {.name = "OddLengths", .chunks = {1, 7, 9, 255, 3, 257, 511, 13}},
    {.name = "BatchEdges", .chunks = {256, 255, 1, 256, 256, 8, 248}},
    {.name = "MixedWithNextByte", .chunks = {5, 0, 0, 300, 0, 251, 0, 512}},
    {.name = "LengthZero", .chunks = {0, 512, 1}},
};

class ByteRandomFill : public testing::TestWithParam<FillCase> {};

TEST_P(ByteRandomFill, SameBytesAsNextByte) {
    ByteRandom filled, reference;
    filled.Seed(0x21, 0x43, 0x65);
    reference.Seed(0x21, 0x43, 0x65);
    for (std::uint32_t chunk : GetParam().chunks) {
        if (chunk == 0) {
            ASSERT_EQ(filled.NextByte(), reference.NextByte());
            continue;
        }
        // One byte more than asked for, as a guard that Fill must leave alone.
        std::vector<unsigned char> got(chunk + 1, 0xEE);
        filled.Fill(got.data(), chunk);
        EXPECT_EQ(got[chunk], 0xEE) << "Fill wrote past its length";
        got.pop_back();
        ASSERT_EQ(Hex(got), Hex(Draw(reference, chunk))) << "chunk of " << chunk;
    }
    // One more byte from each shows that the last fill also left the position where single draws
    // would have.
    EXPECT_EQ(filled.NextByte(), reference.NextByte());
}

TEST(ByteRandomFillZero, DrawsNothing) {
    ByteRandom filled, reference;
    unsigned char untouched = 0x5C;
    filled.Fill(&untouched, 0);
    EXPECT_EQ(untouched, 0x5C);
    // Both generators are fresh, so equal streams show that the empty fill used up nothing.
    EXPECT_EQ(Draw(filled, 20), Draw(reference, 20));
}

INSTANTIATE_TEST_SUITE_P(Stretches, ByteRandomFill, testing::ValuesIn(kFillCases),
                         zeltest::CaseName());

}  // namespace
