// The factory of the scheme catalogue.
#include "engine/scheme_catalogue.h"

#include <ctime>

#include "engine/custom_scheme.h"
#include "engine/dsx_scheme.h"
#include "engine/gutmann_scheme.h"
#include "engine/standard_schemes.h"

const SchemeEntry& SchemeOf(SchemeKind kind) {
    return kSchemes[static_cast<std::size_t>(kind)];
}

const SchemeEntry* FindScheme(std::string_view name) {
    for (const SchemeEntry& entry : kSchemes)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

namespace {

// Without a clock each scheme takes the current time itself, as at the main window's Start.
template <class Scheme, class Clock = std::uint32_t>
std::unique_ptr<Scheme> Seeded(std::optional<std::uint32_t> clockSeconds) {
    return clockSeconds ? std::make_unique<Scheme>(static_cast<Clock>(*clockSeconds))
                        : std::make_unique<Scheme>();
}

}  // namespace

std::unique_ptr<WipeScheme> NewScheme(SchemeKind kind, std::optional<std::uint32_t> clockSeconds) {
    switch (kind) {
        case SchemeKind::Custom:
            return NewCustomScheme(clockSeconds);
        case SchemeKind::Dod:
            return Seeded<DodScheme>(clockSeconds);
        case SchemeKind::Vsitr:
            return std::make_unique<VsitrScheme>();
        case SchemeKind::Schneier:
            return Seeded<SchneierScheme>(clockSeconds);
        case SchemeKind::Gutmann:
            return Seeded<GutmannScheme>(clockSeconds);
        case SchemeKind::Dsx:
            return Seeded<DsxScheme, std::time_t>(clockSeconds);
    }
    return nullptr;
}

std::unique_ptr<CustomScheme> NewCustomScheme(std::optional<std::uint32_t> clockSeconds) {
    return Seeded<CustomScheme>(clockSeconds);
}
