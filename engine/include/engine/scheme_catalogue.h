// The erase schemes the front ends offer, in the order of the main window's list: the word
// zelwipe's --scheme takes, the list text, the passes of a run, and the one factory. The
// custom scheme's default texts belong here as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/default_custom_text.h"

class CustomScheme;
class WipeScheme;

/// The schemes; the value is the scheme's position in the main window's list.
enum class SchemeKind { Custom, Dod, Vsitr, Schneier, Gutmann, Dsx };

struct SchemeEntry {
    SchemeKind kind;
    const char* name;         // zelwipe's word for it (--scheme NAME)
    const char16_t* title;    // the main window's list text, shown by zelwipe as well
    std::uint32_t passCount;  // passes of a run; the custom scheme's default
    const char* summary;      // what the passes write, in a line of zelwipe's help
};

inline constexpr std::size_t kSchemeCount = 6;

/// Every scheme, in list order: kSchemes[i].kind is SchemeKind(i).
inline constexpr std::array<SchemeEntry, kSchemeCount> kSchemes = {{
    {SchemeKind::Custom, "custom", u"Custom settings", 1,
     "your own pattern: ones, zeros, random bytes or a text, 1 to 35 passes (default: zeros, "
     "1 pass)"},
    {SchemeKind::Dod, "dod", u"US DoD Standard 5220.22-M (3 Passes)", 3,
     "US DoD 5220.22-M: 0xAA, 0x55, random (3 passes)"},
    {SchemeKind::Vsitr, "vsitr", u"German VSITR Standard (7 Passes)", 7,
     "German VSITR: 0x00/0xFF by turns, then 0xAA (7 passes)"},
    {SchemeKind::Schneier, "schneier", u"Bruce Schneier's Algorithm (7 Passes)", 7,
     "Bruce Schneier: 0xFF, 0x00, five random passes (7 passes)"},
    {SchemeKind::Gutmann, "gutmann", u"Peter Gutmann's Algorithm (35 Passes)", 35,
     "Peter Gutmann: random and fixed patterns (35 passes)"},
    {SchemeKind::Dsx, "dsx", u"RMCP DSX Methode (3 Passes + 3 Verification Passes)", 6,
     "RCMP DSX: zeros, ones, a stamp text, each pass read back and verified (3 write passes + "
     "3 verification passes)"},
}};

namespace scheme_catalogue_check {
constexpr bool InListOrder() {
    for (std::size_t i = 0; i < kSchemes.size(); ++i)
        if (static_cast<std::size_t>(kSchemes[i].kind) != i)
            return false;
    return true;
}
}  // namespace scheme_catalogue_check
static_assert(scheme_catalogue_check::InListOrder());

/// The custom scheme's signature shown and stored where the scheme has none.
inline constexpr char16_t kDefaultSignature[] = u"ZEL";

/// The catalogue's entry of the scheme.
const SchemeEntry& SchemeOf(SchemeKind kind);

/// The entry whose name is `name` (exactly, case included); null when there is none.
const SchemeEntry* FindScheme(std::string_view name);

/// A new scheme of the kind, as a Start builds it: its random generator (or the DSX stamp)
/// seeded from the current calendar time, or from `clockSeconds` when given, so that a run
/// can be repeated. The custom kind gives a CustomScheme with its defaults.
std::unique_ptr<WipeScheme> NewScheme(SchemeKind kind,
                                      std::optional<std::uint32_t> clockSeconds = std::nullopt);

/// A new CustomScheme with its defaults (zeros, one pass, no texts, both options off), seeded
/// as NewScheme seeds.
std::unique_ptr<CustomScheme> NewCustomScheme(
    std::optional<std::uint32_t> clockSeconds = std::nullopt);
