// The scheme catalogue: every entry's name finds it, its pass count is the scheme's, and the
// factory builds the scheme of the kind, seeded from the given clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "case_name.h"
#include "engine/custom_scheme.h"
#include "engine/dsx_scheme.h"
#include "engine/gutmann_scheme.h"
#include "engine/scheme_catalogue.h"
#include "engine/standard_schemes.h"
#include "scheme_test_util.h"

using scheme_test::FillGuarded;

namespace {

using zeltest::PrintTo;

constexpr std::uint32_t kClock = 1234567890;

struct CatalogueCase {
    const char* name;
    SchemeKind kind;
    // The scheme of the kind built directly, seeded with kClock.
    std::function<std::unique_ptr<WipeScheme>()> direct;
};

// Needs one row per kind to be covered, as the parameterized tests see only these rows. Vsitr is
// built without a clock, and Dsx takes its clock as a std::time_t.
const CatalogueCase kCatalogueCases[] = {
    {.name = "Custom",
     .kind = SchemeKind::Custom,
     .direct = [] { return std::make_unique<CustomScheme>(kClock); }},
    {.name = "Dod",
     .kind = SchemeKind::Dod,
     .direct = [] { return std::make_unique<DodScheme>(kClock); }},
    {.name = "Vsitr",
     .kind = SchemeKind::Vsitr,
     .direct = [] { return std::make_unique<VsitrScheme>(); }},
    {.name = "Schneier",
     .kind = SchemeKind::Schneier,
     .direct = [] { return std::make_unique<SchneierScheme>(kClock); }},
    {.name = "Gutmann",
     .kind = SchemeKind::Gutmann,
     .direct = [] { return std::make_unique<GutmannScheme>(kClock); }},
    {.name = "Dsx",
     .kind = SchemeKind::Dsx,
     .direct = [] { return std::make_unique<DsxScheme>(std::time_t{kClock}); }},
};

// The plain TESTs below use the same suite name without this fixture. The instantiation prefix
// keeps them apart: these cases run as EveryScheme/Catalogue, those as Catalogue.
class Catalogue : public testing::TestWithParam<CatalogueCase> {};

TEST_P(Catalogue, EntryNamesAndCountsItsScheme) {
    const CatalogueCase& c = GetParam();
    const SchemeEntry& entry = SchemeOf(c.kind);
    EXPECT_EQ(entry.kind, c.kind);
    // Compares addresses, not contents: the lookup by name and the lookup by kind must both lead
    // to the same stored entry.
    EXPECT_EQ(FindScheme(entry.name), &entry);
    EXPECT_EQ(entry.passCount, c.direct()->GetPassCount());
}

// The same bytes on every pass as the scheme built directly: the right class, seeded with the
// given clock (the random passes would differ otherwise), and so the same erasure.
TEST_P(Catalogue, FactoryBuildsTheSchemeOfTheKind) {
    const CatalogueCase& c = GetParam();
    const std::unique_ptr<WipeScheme> made = NewScheme(c.kind, kClock);
    const std::unique_ptr<WipeScheme> direct = c.direct();
    // An ASSERT, because the loop below uses the direct scheme's pass count for both schemes.
    ASSERT_EQ(made->GetPassCount(), direct->GetPassCount());
    EXPECT_EQ(made->IsDisposable(), direct->IsDisposable());
    for (std::uint32_t pass = 0; pass < direct->GetPassCount(); ++pass) {
        EXPECT_EQ(made->IsWritePass(pass), direct->IsWritePass(pass)) << "pass " << pass;
        // Both schemes get the same fills in the same order, so their random streams stay aligned
        // from pass to pass. The order in which the two arguments are evaluated does not matter,
        // since each scheme is a separate object. Passes that do not write are filled and compared
        // too.
        for (SectorNumber sector = 0; sector < 3; ++sector)
            EXPECT_EQ(FillGuarded(*made, pass, sector, 512),
                      FillGuarded(*direct, pass, sector, 512))
                << "pass " << pass << ", sector " << sector;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScheme, Catalogue, testing::ValuesIn(kCatalogueCases),
                         zeltest::CaseName());

TEST(Catalogue, NamesAndTitlesAreDistinctAndUnknownNamesFindNothing) {
    std::set<std::string> names;
    std::set<std::u16string> titles;
    for (const SchemeEntry& entry : kSchemes) {
        names.insert(entry.name);
        titles.insert(entry.title);
    }
    // A set drops duplicates, so two entries sharing a name would leave it smaller than the
    // catalogue; the titles are checked the same way.
    EXPECT_EQ(names.size(), kSchemes.size());
    EXPECT_EQ(titles.size(), kSchemes.size());
    for (const char* unknown : {"", "DOD", "dod ", "quick"})
        EXPECT_EQ(FindScheme(unknown), nullptr) << unknown;
}

// The factory returns a CustomScheme rather than the base type, so the settings can be read
// without a cast.
TEST(Catalogue, CustomSchemeOfTheFactoryHasItsDefaults) {
    const std::unique_ptr<CustomScheme> custom = NewCustomScheme();
    EXPECT_EQ(custom->GetMode(), CustomScheme::FillZeros);
    // Ties the default to the catalogue: changing the pass count in one place without the other
    // fails here.
    EXPECT_EQ(custom->GetPassCount(), SchemeOf(SchemeKind::Custom).passCount);
    std::uint32_t length = 0;
    custom->GetText(nullptr, &length);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(custom->GetSignatureAtEnd(), 0);
    EXPECT_EQ(custom->GetSectorNumberAtStart(), 0);
}

}  // namespace
