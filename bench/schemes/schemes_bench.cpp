// Fill throughput of every kind of pass, one sector after the other as the worker asks for
// them. Bytes per second are the sector bytes produced.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/byte_random.h"
#include "engine/custom_scheme.h"
#include "engine/dsx_scheme.h"
#include "engine/fast_random.h"
#include "engine/gutmann_scheme.h"
#include "engine/standard_schemes.h"

namespace {

constexpr std::uint32_t kClock = 1700000000;

void RunFill(benchmark::State& state, WipeScheme& scheme, std::uint32_t pass) {
    const auto length = static_cast<std::uint32_t>(state.range(0));
    std::vector<unsigned char> buffer(length);
    SectorNumber sector = 0;
    for (auto _ : state) {
        scheme.Fill(pass, sector++, buffer.data(), length);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

void BM_DodFill(benchmark::State& state, std::uint32_t pass) {
    DodScheme scheme(kClock);
    RunFill(state, scheme, pass);
}

void BM_SchneierFill(benchmark::State& state, std::uint32_t pass) {
    SchneierScheme scheme(kClock);
    RunFill(state, scheme, pass);
}

void BM_GutmannFill(benchmark::State& state, std::uint32_t pass) {
    GutmannScheme scheme(kClock);
    RunFill(state, scheme, pass);
}

void BM_VsitrFill(benchmark::State& state, std::uint32_t pass) {
    VsitrScheme scheme;
    RunFill(state, scheme, pass);
}

void BM_DsxFill(benchmark::State& state, std::uint32_t pass) {
    DsxScheme scheme(static_cast<std::time_t>(kClock));
    RunFill(state, scheme, pass);
}

void BM_DsxVerify(benchmark::State& state) {
    const auto length = static_cast<std::uint32_t>(state.range(0));
    DsxScheme scheme(static_cast<std::time_t>(kClock));
    // A run of sectors as the write pass left them, verified one after the other.
    constexpr SectorNumber kSectors = 39;
    std::vector<std::vector<unsigned char>> written(kSectors, std::vector<unsigned char>(length));
    for (SectorNumber s = 0; s < kSectors; ++s) {
        scheme.Fill(4, s, written[s].data(), length);
    }
    SectorNumber sector = 0;
    int failures = 0;
    for (auto _ : state) {
        failures += scheme.Verify(5, sector, written[sector].data(), length) == 0;
        sector = (sector + 1) % kSectors;
    }
    if (failures != 0) {
        state.SkipWithError("a sector did not verify");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

void BM_Custom(benchmark::State& state, int mode, const char* text, bool marks) {
    CustomScheme scheme(kClock);
    scheme.SetMode(mode);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    scheme.SetText(bytes, static_cast<std::uint32_t>(std::char_traits<char>::length(text)));
    if (marks) {
        scheme.SetSignature(reinterpret_cast<const unsigned char*>("ZEL"), 3);
        scheme.SetSignatureAtEnd(1);
        scheme.SetSectorNumberAtStart(1);
    }
    RunFill(state, scheme, 0);
}

// The custom scheme's random fill from the fast generator (zelwipe --generator fast).
void BM_CustomFast(benchmark::State& state) {
    CustomScheme scheme(kClock);
    scheme.SetMode(CustomScheme::FillRandom);
    scheme.UseFastRandom(FastRandom::Create());
    RunFill(state, scheme, 0);
}

// The same, a transfer of 1 MiB at a time, as the filling thread asks for it.
void BM_CustomFastRun(benchmark::State& state) {
    CustomScheme scheme(kClock);
    scheme.SetMode(CustomScheme::FillRandom);
    scheme.UseFastRandom(FastRandom::Create());
    const auto length = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t count = (1u << 20) / length;
    std::vector<unsigned char> buffer(std::size_t{count} * length);
    SectorNumber sector = 0;
    for (auto _ : state) {
        scheme.FillSectors(0, sector, count, buffer.data(), length);
        sector += count;
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * buffer.size());
}

// The fast generator alone, asked sector by sector.
void BM_FastRandomFill(benchmark::State& state) {
    const auto length = static_cast<std::uint32_t>(state.range(0));
    const auto generator = FastRandom::Create();
    std::vector<unsigned char> buffer(length);
    std::uint64_t offset = 0;
    for (auto _ : state) {
        generator->Fill(0, offset, buffer.data(), length);
        offset += length;
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

// The generator alone: one byte at a time against the bulk fill, which must give the same bytes.
void BM_RandomNextByte(benchmark::State& state) {
    const auto length = static_cast<std::uint32_t>(state.range(0));
    ByteRandom random;
    random.SeedFromTime(kClock);
    std::vector<unsigned char> buffer(length);
    for (auto _ : state) {
        for (auto& b : buffer) {
            b = random.NextByte();
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

void BM_RandomFill(benchmark::State& state) {
    const auto length = static_cast<std::uint32_t>(state.range(0));
    ByteRandom random;
    random.SeedFromTime(kClock);
    std::vector<unsigned char> buffer(length);
    for (auto _ : state) {
        random.Fill(buffer.data(), length);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

// The reference of the same run: the cheapest fill there is, one value over the sector.
void BM_ReferenceMemset(benchmark::State& state) {
    const auto length = static_cast<std::uint32_t>(state.range(0));
    std::vector<unsigned char> buffer(length);
    int value = 0;
    for (auto _ : state) {
        std::memset(buffer.data(), value++ & 0xFF, length);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

}  // namespace

#define SECTOR_SIZES Arg(512)->Arg(4096)

BENCHMARK_CAPTURE(BM_DodFill, Dod_Fixed, 0u)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_DodFill, Dod_Random, 2u)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_VsitrFill, Vsitr_Fixed, 6u)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_SchneierFill, Schneier_Fixed, 0u)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_SchneierFill, Schneier_Random, 3u)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_GutmannFill, Gutmann_Random, 0u)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_GutmannFill, Gutmann_Fixed, 14u)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_GutmannFill, Gutmann_ThreeBytePattern, 7u)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_DsxFill, Dsx_Fixed, 2u)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_DsxFill, Dsx_Text, 4u)->SECTOR_SIZES;
BENCHMARK(BM_DsxVerify)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_Custom, Custom_Zeros, CustomScheme::FillZeros, "", false)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_Custom, Custom_Random, CustomScheme::FillRandom, "", false)->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_Custom, Custom_ThreeByteText, CustomScheme::FillText, "XYZ", false)
    ->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_Custom, Custom_LongText, CustomScheme::FillText,
                  "ZEL Quillane custom text, a little over fifty bytes.", false)
    ->SECTOR_SIZES;
BENCHMARK_CAPTURE(BM_Custom, Custom_TextSignatureStamp, CustomScheme::FillText, "XYZ", true)
    ->SECTOR_SIZES;
BENCHMARK(BM_CustomFast)->SECTOR_SIZES;
BENCHMARK(BM_CustomFastRun)->SECTOR_SIZES;
BENCHMARK(BM_FastRandomFill)->SECTOR_SIZES;
BENCHMARK(BM_RandomNextByte)->SECTOR_SIZES;
// Four streams at once on four threads against one alone, 1 MiB a call: how far this machine
// lets independent random passes scale with no disk, process or lock in the way.
BENCHMARK(BM_RandomFill)->Arg(1 << 20)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_RandomFill)->SECTOR_SIZES;
BENCHMARK(BM_ReferenceMemset)->SECTOR_SIZES;

BENCHMARK_MAIN();
