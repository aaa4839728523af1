// The fast generator of random passes: AES-256-CTR with the pass and the disk's 16-byte block
// as the counter, so that every place of a run has bytes of its own that can be made in any
// order, on any thread, and again later; and the schemes that take their random passes from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/custom_scheme.h"
#include "engine/dsx_scheme.h"
#include "engine/fast_random.h"
#include "engine/gutmann_scheme.h"
#include "engine/standard_schemes.h"
#include "scheme_test_util.h"

namespace {

constexpr std::uint32_t kClock = 1700000000;

std::vector<unsigned char> Bytes(const FastRandom& g, std::uint32_t pass, std::uint64_t offset,
                                 std::uint32_t length) {
    std::vector<unsigned char> out(length, 0xEE);
    g.Fill(pass, offset, out.data(), length);
    return out;
}

std::vector<unsigned char> FromHex(const char* hex) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

FastRandom::Key KeyOf(unsigned char seed) {
    FastRandom::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(seed + i * 13);
    return key;
}

// The cipher's own answers: AES-256 of the zero block under the zero key, and the counter
// blocks of pass 3 at byte 32 (pass in the high half, the 16-byte block in the low half).
TEST(FastRandom, IsTheCiphersStreamAtThePassAndBlock) {
    const FastRandom zero(FastRandom::Key{});
    EXPECT_EQ(Bytes(zero, 0, 0, 16), FromHex("dc95c078a2408989ad48a21492842087"));
    EXPECT_EQ(Bytes(zero, 3, 32, 32),
              FromHex("591ea57c67d3edb51cd4a292e1eb4ce29707f240f4203b84b3fdc4f3034f73b1"));
}

// A sector made on its own, in any order or on another thread, is the same as made in a row.
TEST(FastRandom, AnyPlaceComesOutTheSameWhateverTheOrderAndThread) {
    const FastRandom g(KeyOf(7));
    for (const std::uint32_t size : {512u, 4096u}) {
        SCOPED_TRACE(size);
        constexpr int kSectors = 24;
        const std::vector<unsigned char> row = Bytes(g, 2, 0, kSectors * size);
        std::vector<int> order(kSectors);
        for (int i = 0; i < kSectors; ++i)
            order[i] = (i * 7) % kSectors;  // a jumbled order, every sector once
        for (const int s : order) {
            const auto one = Bytes(g, 2, std::uint64_t(s) * size, size);
            EXPECT_TRUE(std::equal(one.begin(), one.end(), row.begin() + s * size)) << s;
        }
        std::vector<std::vector<unsigned char>> others(kSectors);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int s = t; s < kSectors; s += 4)
                    others[s] = Bytes(g, 2, std::uint64_t(s) * size, size);
            });
        for (std::thread& t : threads)
            t.join();
        for (int s = 0; s < kSectors; ++s)
            EXPECT_TRUE(std::equal(others[s].begin(), others[s].end(), row.begin() + s * size))
                << s;
    }
}

// Passes, places and keys each give other bytes; two generators used by turns on one thread
// keep their own streams.
TEST(FastRandom, PassesPlacesAndKeysDiffer) {
    const FastRandom a(KeyOf(1));
    const FastRandom b(KeyOf(2));
    std::set<std::vector<unsigned char>> seen;
    for (std::uint32_t pass : {0u, 1u, 34u})
        for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{512}, std::uint64_t{1} << 40})
            for (const FastRandom* g : {&a, &b})
                EXPECT_TRUE(seen.insert(Bytes(*g, pass, offset, 64)).second)
                    << pass << " " << offset;
    const auto first = Bytes(a, 5, 0, 512);
    Bytes(b, 5, 512, 512);
    EXPECT_EQ(Bytes(a, 5, 512, 512), [&] {
        const auto both = Bytes(a, 5, 0, 1024);
        return std::vector<unsigned char>(both.begin() + 512, both.end());
    }());
    EXPECT_EQ(Bytes(a, 5, 0, 512), first);
}

TEST(FastRandom, FreshGeneratorsHaveKeysOfTheirOwn) {
    const auto one = FastRandom::Create();
    const auto two = FastRandom::Create();
    EXPECT_NE(one->GetKey(), two->GetKey());
    EXPECT_NE(one->GetKey(), FastRandom::Key{});
    EXPECT_NE(Bytes(*one, 0, 0, 64), Bytes(*two, 0, 0, 64));
}

// The schemes with random passes take them from the generator, sector by sector at the
// sector's place; their other passes and the custom signature and stamp stay as they are.
struct FastCase {
    const char* name;
    std::function<std::unique_ptr<WipeScheme>()> make;
    std::vector<std::uint32_t> randomPasses;
    std::vector<std::uint32_t> otherPasses;
};

std::unique_ptr<CustomScheme> CustomRandom(bool stamp) {
    auto scheme = std::make_unique<CustomScheme>(kClock);
    scheme->SetMode(CustomScheme::FillRandom);
    scheme->SetPassCount(2);
    scheme->SetSectorNumberAtStart(stamp ? 1 : 0);
    return scheme;
}

const FastCase kFastCases[] = {
    {"Dod", [] { return std::make_unique<DodScheme>(kClock); }, {2}, {0, 1}},
    {"Schneier", [] { return std::make_unique<SchneierScheme>(kClock); }, {2, 6}, {0, 1}},
    {"Gutmann", [] { return std::make_unique<GutmannScheme>(kClock); }, {0, 3, 31, 34}, {4, 9, 30}},
    {"CustomRandom", [] { return CustomRandom(false); }, {0, 1}, {}},
};

class FastSchemes : public testing::TestWithParam<FastCase> {};

TEST_P(FastSchemes, RandomPassesComeFromTheGeneratorAndTheRestStays) {
    const FastCase& c = GetParam();
    const auto generator = std::make_shared<const FastRandom>(KeyOf(9));
    std::unique_ptr<WipeScheme> fast = c.make();
    std::unique_ptr<WipeScheme> plain = c.make();
    EXPECT_EQ(fast->UseFastRandom(generator), 1);
    for (const std::uint32_t size : {512u, 4096u}) {
        for (const std::uint32_t pass : c.randomPasses) {
            for (const SectorNumber sector :
                 {SectorNumber{0}, SectorNumber{5}, scheme_test::k2Pow32 + 1}) {
                EXPECT_EQ(scheme_test::FillGuarded(*fast, pass, sector, size),
                          Bytes(*generator, pass, sector * size, size))
                    << pass << " " << sector;
            }
        }
        for (const std::uint32_t pass : c.otherPasses)
            EXPECT_EQ(scheme_test::FillGuarded(*fast, pass, 3, size),
                      scheme_test::FillGuarded(*plain, pass, 3, size))
                << pass;
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, FastSchemes, testing::ValuesIn(kFastCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FastSchemes, CustomStampAndSignatureGoOverTheGeneratorsBytes) {
    const auto generator = std::make_shared<const FastRandom>(KeyOf(3));
    auto scheme = CustomRandom(true);
    const char* signature = "<end>";
    scheme->SetSignature(reinterpret_cast<const unsigned char*>(signature), 5);
    scheme->SetSignatureAtEnd(1);
    scheme->UseFastRandom(generator);
    const auto sector = scheme_test::FillGuarded(*scheme, 1, 77, 512);
    auto expected = Bytes(*generator, 1, 77 * 512, 512);
    std::memcpy(expected.data() + 512 - 5, signature, 5);
    std::memcpy(expected.data(), "Sector 77", 10);
    EXPECT_EQ(sector, expected);
}

TEST(FastSchemes, SchemesWithoutRandomPassesSayNo) {
    const auto generator = FastRandom::Create();
    VsitrScheme vsitr;
    DsxScheme dsx(std::time_t{kClock});
    EXPECT_EQ(vsitr.UseFastRandom(generator), 0);
    EXPECT_EQ(dsx.UseFastRandom(generator), 0);
}

// A copy made at any time regenerates any pass: a read-back needs no copy kept from the
// pass's start, and needs nothing but the key the generator keeps.
TEST(FastSchemes, ACopyReplaysAnyPassAtAnyTime) {
    const auto generator = std::make_shared<const FastRandom>(KeyOf(4));
    GutmannScheme scheme(kClock);
    scheme.UseFastRandom(generator);
    std::vector<std::vector<unsigned char>> written;
    for (SectorNumber s = 0; s < 8; ++s)
        written.push_back(scheme_test::FillGuarded(scheme, 33, s, 512));
    scheme_test::FillGuarded(scheme, 34, 0, 512);  // the run went on
    std::unique_ptr<WipeScheme> copy = scheme.CloneForReplay();
    ASSERT_TRUE(copy);
    const FastRandom again(generator->GetKey());
    for (SectorNumber s : {SectorNumber{7}, SectorNumber{0}, SectorNumber{3}}) {
        EXPECT_EQ(scheme_test::FillGuarded(*copy, 33, s, 512), written[s]) << s;
        EXPECT_EQ(Bytes(again, 33, s * 512, 512), written[s]) << s;
    }
}

// A run of sectors made at once is what sector after sector gives, for every scheme and pass,
// with its own generator (whose stream then stands where it would) or the fast one.
struct RunCase {
    const char* name;
    std::function<std::unique_ptr<WipeScheme>()> make;
};

std::unique_ptr<CustomScheme> CustomMarked(int mode) {
    auto scheme = std::make_unique<CustomScheme>(kClock);
    scheme->SetMode(mode);
    scheme->SetPassCount(3);
    const char* text = "0123456789-";
    scheme->SetText(reinterpret_cast<const unsigned char*>(text), 11);
    scheme->SetSignature(reinterpret_cast<const unsigned char*>("[sig]"), 5);
    scheme->SetSignatureAtEnd(1);
    scheme->SetSectorNumberAtStart(1);
    return scheme;
}

const RunCase kRunCases[] = {
    {"Dod", [] { return std::make_unique<DodScheme>(kClock); }},
    {"Vsitr", [] { return std::make_unique<VsitrScheme>(); }},
    {"Schneier", [] { return std::make_unique<SchneierScheme>(kClock); }},
    {"Gutmann", [] { return std::make_unique<GutmannScheme>(kClock); }},
    {"Dsx", [] { return std::make_unique<DsxScheme>(std::time_t{kClock}); }},
    {"CustomRandomMarked", [] { return CustomMarked(CustomScheme::FillRandom); }},
    {"CustomTextMarked", [] { return CustomMarked(CustomScheme::FillText); }},
};

class SectorRuns : public testing::TestWithParam<std::tuple<RunCase, bool>> {};

TEST_P(SectorRuns, AreWhatSectorAfterSectorGives) {
    const auto& [c, fast] = GetParam();
    std::unique_ptr<WipeScheme> runs = c.make();
    std::unique_ptr<WipeScheme> single = c.make();
    if (fast) {
        const auto generator = std::make_shared<const FastRandom>(KeyOf(5));
        runs->UseFastRandom(generator);
        single->UseFastRandom(generator);
    }
    constexpr std::uint32_t kSize = 512;
    const std::uint32_t passes = runs->GetPassCount();
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
        if (!runs->IsWritePass(pass))
            continue;
        SectorNumber sector = 0;
        // Runs of a MiB and more are made on several threads at once.
        for (const std::uint32_t count : {1u, 7u, 300u, 2u, 2048u, 5003u}) {
            std::vector<unsigned char> run(count * kSize + 16, 0xC3);
            runs->FillSectors(pass, sector, count, run.data(), kSize);
            for (std::size_t i = count * kSize; i < run.size(); ++i)
                ASSERT_EQ(run[i], 0xC3) << "written past the run";
            for (std::uint32_t i = 0; i < count; ++i) {
                const auto one = scheme_test::FillGuarded(*single, pass, sector + i, kSize);
                ASSERT_TRUE(std::equal(one.begin(), one.end(), run.begin() + i * kSize))
                    << "pass " << pass << " sector " << sector + i;
            }
            sector += count;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, SectorRuns,
                         testing::Combine(testing::ValuesIn(kRunCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<RunCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "FastGenerator" : "OwnGenerator");
                         });

}  // namespace
