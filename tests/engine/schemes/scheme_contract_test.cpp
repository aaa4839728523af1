// What the worker asks of every scheme besides its bytes: pass count, which passes write, the
// read step and who destroys the scheme. And that the clock seeds the random schemes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "case_name.h"
#include "engine/custom_scheme.h"
#include "engine/dsx_scheme.h"
#include "engine/gutmann_scheme.h"
#include "engine/standard_schemes.h"
#include "scheme_test_util.h"

using scheme_test::FillGuarded;

namespace {

using zeltest::PrintTo;  // table rows print as their names

struct ContractCase {
    const char* name;
    std::function<std::unique_ptr<WipeScheme>()> make;
    std::uint32_t passCount;
    bool disposable;
    bool readsBackOddPasses;
};

const ContractCase kContractCases[] = {
    {.name = "Custom",
     .make = [] { return std::make_unique<CustomScheme>(); },
     .passCount = 1,
     .disposable = false,
     .readsBackOddPasses = false},
    {.name = "Dod",
     .make = [] { return std::make_unique<DodScheme>(); },
     .passCount = 3,
     .disposable = true,
     .readsBackOddPasses = false},
    {.name = "Vsitr",
     .make = [] { return std::make_unique<VsitrScheme>(); },
     .passCount = 7,
     .disposable = true,
     .readsBackOddPasses = false},
    {.name = "Schneier",
     .make = [] { return std::make_unique<SchneierScheme>(); },
     .passCount = 7,
     .disposable = true,
     .readsBackOddPasses = false},
    {.name = "Gutmann",
     .make = [] { return std::make_unique<GutmannScheme>(); },
     .passCount = 35,
     .disposable = true,
     .readsBackOddPasses = false},
    {.name = "Dsx",
     .make = [] { return std::make_unique<DsxScheme>(); },
     .passCount = 6,
     .disposable = true,
     .readsBackOddPasses = true},
};

class SchemeContract : public testing::TestWithParam<ContractCase> {};

TEST_P(SchemeContract, PassesReadStepAndOwnership) {
    const ContractCase& c = GetParam();
    auto scheme = c.make();
    EXPECT_EQ(scheme->GetPassCount(), c.passCount);
    EXPECT_EQ(scheme->IsDisposable() != 0, c.disposable);
    for (std::uint32_t pass = 0; pass < c.passCount; ++pass) {
        const bool writes = !(c.readsBackOddPasses && pass % 2 == 1);
        EXPECT_EQ(scheme->IsWritePass(pass), writes ? 1 : 0) << "pass " << pass;
        EXPECT_EQ(scheme->GetReadStep(pass), 1u) << "pass " << pass;
    }
}

// Every pass, read passes included (their Fill gives the expected content), stays inside the
// sector for sizes the worker may hand over, from 0 bytes up.
TEST_P(SchemeContract, FillStaysInsideTheSector) {
    auto scheme = GetParam().make();
    for (std::uint32_t pass = 0; pass < GetParam().passCount; ++pass) {
        for (std::uint32_t length : {0u, 1u, 4u, 511u, 512u, 4096u, 9001u}) {
            for (SectorNumber sector : {SectorNumber{0}, SectorNumber{5}, ~SectorNumber{0}}) {
                FillGuarded(*scheme, pass, sector, length);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllSchemes, SchemeContract, testing::ValuesIn(kContractCases),
                         zeltest::CaseName());

TEST(SchemeContract, CustomReportsItsStoredPassCount) {
    CustomScheme custom;
    custom.SetPassCount(35);
    EXPECT_EQ(custom.GetPassCount(), 35u);
}

// The schemes built without a time seed from the clock: such a scheme gives the same bytes as
// one built with the time read around it (retried if a second boundary fell in between).
template <typename Scheme>
void ExpectSeededFromClock(std::uint32_t randomPass, void (*prepare)(Scheme&) = nullptr) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::uint32_t before = ClockSeconds();
        Scheme fromClock;
        const std::uint32_t after = ClockSeconds();
        if (before != after) {
            continue;
        }
        Scheme fromTime(before);
        if (prepare != nullptr) {
            prepare(fromClock);
            prepare(fromTime);
        }
        EXPECT_EQ(FillGuarded(fromClock, randomPass, 0, 512),
                  FillGuarded(fromTime, randomPass, 0, 512));
        return;
    }
    FAIL() << "the clock kept changing second";
}

TEST(SchemeContract, RandomSchemesSeedFromTheClock) {
    ExpectSeededFromClock<DodScheme>(2);
    ExpectSeededFromClock<SchneierScheme>(2);
    ExpectSeededFromClock<GutmannScheme>(0);
    ExpectSeededFromClock<CustomScheme>(
        0, [](CustomScheme& custom) { custom.SetMode(CustomScheme::FillRandom); });
}

}  // namespace
