// Runs of sectors per transfer against one sector per transfer: for every scheme, with and
// without disk faults and with an abort from a progress handler, with one transfer at a time
// or several under way (on a disk that carries them out late and in reverse), the disk, the
// log, the messages and the error count come out the same, and the scheme is never used by
// two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "case_name.h"
#include "engine/custom_scheme.h"
#include "engine/dsx_scheme.h"
#include "engine/fast_random.h"
#include "engine/gutmann_scheme.h"
#include "engine/standard_schemes.h"
#include "sys/error.h"
#include "worker_fixture.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

using namespace zeltest;
using Call = StampScheme::Call;

constexpr std::uint32_t kClock = 1700000000;

// Forwards to a scheme and records its calls; notes any call that begins while another one
// is still under way (from the fill-ahead thread and the worker at once).
class WatchedScheme : public WipeScheme {
  public:
    explicit WatchedScheme(std::unique_ptr<WipeScheme> inner) : m_inner(std::move(inner)) {}

    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) override {
        Inside guard(*this);
        m_inner->Fill(pass, sector, buffer, length);
        std::lock_guard lock(m_mutex);
        m_fills.push_back({pass, sector});
    }
    // Runs go to the scheme as runs, so that a scheme that makes them at once is seen doing so.
    void FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                     unsigned char* buffer, std::uint32_t length) override {
        Inside guard(*this);
        m_inner->FillSectors(pass, first, count, buffer, length);
        std::lock_guard lock(m_mutex);
        for (std::uint32_t i = 0; i < count; ++i)
            m_fills.push_back({pass, first + i});
    }
    std::uint32_t GetPassCount() override {
        Inside guard(*this);
        return m_inner->GetPassCount();
    }
    int IsWritePass(std::uint32_t pass) override {
        Inside guard(*this);
        return m_inner->IsWritePass(pass);
    }
    int Verify(std::uint32_t pass, SectorNumber sector, const unsigned char* buffer,
               std::uint32_t length) override {
        Inside guard(*this);
        {
            std::lock_guard lock(m_mutex);
            m_verifies.push_back({pass, sector});
        }
        return m_inner->Verify(pass, sector, buffer, length);
    }
    std::uint32_t GetReadStep(std::uint32_t pass) override {
        Inside guard(*this);
        return m_inner->GetReadStep(pass);
    }
    int IsDisposable() override { return 0; }

    std::vector<Call> Fills() const {
        std::lock_guard lock(m_mutex);
        return m_fills;
    }
    std::vector<Call> Verifies() const {
        std::lock_guard lock(m_mutex);
        return m_verifies;
    }
    bool Overlapped() const { return m_overlapped.load(); }

  private:
    struct Inside {
        explicit Inside(WatchedScheme& s) : scheme(s) {
            if (scheme.m_inside.exchange(true))
                scheme.m_overlapped = true;
        }
        ~Inside() { scheme.m_inside = false; }
        WatchedScheme& scheme;
    };

    std::unique_ptr<WipeScheme> m_inner;
    mutable std::mutex m_mutex;
    std::vector<Call> m_fills;
    std::vector<Call> m_verifies;
    std::atomic<bool> m_inside{false};
    std::atomic<bool> m_overlapped{false};
};

std::unique_ptr<WipeScheme> Custom(int mode, std::uint32_t passes, const char* text,
                                   const char* signature, bool stamp) {
    auto scheme = std::make_unique<CustomScheme>(kClock);
    scheme->SetMode(mode);
    scheme->SetPassCount(passes);
    if (text)
        scheme->SetText(reinterpret_cast<const unsigned char*>(text),
                        static_cast<std::uint32_t>(std::strlen(text)));
    if (signature) {
        scheme->SetSignature(reinterpret_cast<const unsigned char*>(signature),
                             static_cast<std::uint32_t>(std::strlen(signature)));
        scheme->SetSignatureAtEnd(1);
    }
    scheme->SetSectorNumberAtStart(stamp ? 1 : 0);
    return scheme;
}

struct SchemeCase {
    const char* name;
    std::function<std::unique_ptr<WipeScheme>()> make;
    std::uint64_t sectors = 301;  // a multiple of no transfer size below
    std::uint32_t sectorSize = 512;
};

const SchemeCase kSchemes[] = {
    {.name = "Dod", .make = [] { return std::make_unique<DodScheme>(kClock); }},
    {.name = "GutmannFastGenerator",
     .make =
         [] {
             auto scheme = std::make_unique<GutmannScheme>(kClock);
             scheme->UseFastRandom(std::make_shared<const FastRandom>(FastRandom::Key{1, 2, 3}));
             return scheme;
         },
     .sectors = 67},
    {.name = "Vsitr", .make = [] { return std::make_unique<VsitrScheme>(); }, .sectors = 53},
    {.name = "Schneier", .make = [] { return std::make_unique<SchneierScheme>(kClock); }},
    {.name = "Gutmann",
     .make = [] { return std::make_unique<GutmannScheme>(kClock); },
     .sectors = 157},
    {.name = "Dsx", .make = [] { return std::make_unique<DsxScheme>(std::time_t{kClock}); }},
    {.name = "Dsx4096",
     .make = [] { return std::make_unique<DsxScheme>(std::time_t{kClock}); },
     .sectors = 61,
     .sectorSize = 4096},
    {.name = "CustomOnesSignature",
     .make = [] { return Custom(CustomScheme::FillOnes, 2, nullptr, "-ZEL-", false); }},
    {.name = "CustomZeros",
     .make = [] { return Custom(CustomScheme::FillZeros, 1, nullptr, nullptr, false); }},
    {.name = "CustomRandomStamped",
     .make = [] { return Custom(CustomScheme::FillRandom, 3, nullptr, nullptr, true); }},
    {.name = "CustomTextSignatureStamp",
     .make = [] { return Custom(CustomScheme::FillText, 2, "XYZZY-", "(sig)", true); }},
    {.name = "CustomText4096",
     .make = [] { return Custom(CustomScheme::FillText, 1, "0123456789", nullptr, false); },
     .sectors = 37,
     .sectorSize = 4096},
    // A write pass, a read pass that verifies every other sector, and a read pass of every
    // sector: read steps other than 1 are visited one sector at a time.
    {.name = "StampReadStepTwo", .make = [] { return std::make_unique<StampScheme>(2, 0b10, 2); }},
    {.name = "StampWriteReadWrite",
     .make = [] { return std::make_unique<StampScheme>(3, 0b010, 1); }},
};

// Faults by sector; sectors past the disk's end are left out.
struct FaultCase {
    const char* name;
    std::vector<std::pair<SectorNumber, sys::DWORD>> writeFaults = {};
    std::vector<std::pair<SectorNumber, sys::DWORD>> readFaults = {};
    std::vector<SectorNumber> shortTransfers = {};  // "success" that moves no byte
    std::vector<SectorNumber> corruptReads = {};    // read back with the last byte inverted
    int stopAtProgress = -1;                        // a progress handler sets stop at this index
};

const FaultCase kFaults[] = {
    {.name = "NoFaults"},
    {.name = "WriteFaults",
     .writeFaults = {{0, sys::ERROR_IO_DEVICE},
                     {5, sys::ERROR_IO_DEVICE},
                     {6, sys::ERROR_CRC},
                     {63, sys::ERROR_SECTOR_NOT_FOUND},
                     {64, sys::ERROR_IO_DEVICE},
                     {300, sys::ERROR_CRC}}},
    {.name = "ReadFaults",
     .readFaults = {{1, sys::ERROR_CRC}, {2, sys::ERROR_IO_DEVICE}, {128, sys::ERROR_CRC}}},
    {.name = "ZeroByteSuccess", .shortTransfers = {3, 36, 255, 256}},
    {.name = "VerificationMismatch", .corruptReads = {0, 7, 99, 100, 300}},
    {.name = "Everything",
     .writeFaults = {{4, sys::ERROR_IO_DEVICE}, {20, sys::ERROR_CRC}},
     .readFaults = {{8, sys::ERROR_CRC}, {20, sys::ERROR_IO_DEVICE}},
     .shortTransfers = {12, 50},
     .corruptReads = {9, 10, 51}},
    {.name = "AbortAtFirstProgress", .stopAtProgress = 0},
    {.name = "AbortAtFourthProgressWithFaults",
     .writeFaults = {{10, sys::ERROR_IO_DEVICE}},
     .corruptReads = {11},
     .stopAtProgress = 3},
};

// Transfer sizes against the progress period they run with; the reference is one sector per
// transfer with the same period. Several transfers under way go to a disk that holds them
// back and carries them out in reverse, so that anything depending on their order shows.
struct TransferCase {
    std::uint32_t transferSectors;
    std::uint32_t progressInterval;
    std::uint32_t inFlight = 1;
};

const TransferCase kTransfers[] = {
    {7, 256},                    // cut at progress points that are no multiple of the transfer
    {64, 256},                   // progress points on transfer boundaries
    {64, 100},                   // the period no multiple of the transfer
    {2048, 2048},                // transfers end at the pass end only
    {2, 3},        {7, 256, 4},  // four under way, cut at progress points
    {16, 100, 3},                // a pass end and progress points inside a row under way
    {2, 2048, 8},                // many small ones under way, across the whole pass
    {64, 2048, 2},               // a pass of few transfers
};

// Everything a run leaves behind that must not depend on the transfer size.
struct Outcome {
    std::vector<std::vector<unsigned char>> disk;
    std::string log;
    std::vector<std::tuple<sys::UINT, sys::WPARAM, std::uint32_t, SectorNumber>> messages;
    std::uint64_t sectorErrors = 0;
    std::uint32_t pass = 0;
    SectorNumber sector = 0;
    std::vector<Call> fills;
    std::vector<Call> verifies;
    bool overlapped = false;
    std::size_t boxes = 0;
    std::size_t mostInFlight = 0;  // transfers the disk had under way at once
};

Outcome RunOnce(const SchemeCase& scheme, const FaultCase& faults, TransferCase transfer) {
    TempDir root;
    sim::SimMachine machine;
    machine.WindowsDriveRoot(root.Path());
    machine.DeferOverlapped(transfer.inFlight > 1);
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(scheme.sectors, scheme.sectorSize);
    for (auto [sector, code] : faults.writeFaults)
        if (sector < scheme.sectors)
            disk.FailWrite(sector, code);
    for (auto [sector, code] : faults.readFaults)
        if (sector < scheme.sectors)
            disk.FailRead(sector, code);
    for (SectorNumber sector : faults.shortTransfers)
        if (sector < scheme.sectors)
            disk.ShortTransfer(sector);
    for (SectorNumber sector : faults.corruptReads)
        if (sector < scheme.sectors)
            disk.CorruptRead(sector);
    sys::ScopedPlatform installed(machine);
    RecordingUiHost boxes;

    WatchedScheme watched(scheme.make());
    const int stopAt = faults.stopAtProgress;
    RegisteredWindow window([stopAt](const ReceivedMessage& m, std::size_t index, EraseJob* j) {
        if (m.message == WM_ERASE_PROGRESS && stopAt >= 0 && index == std::size_t(stopAt))
            j->stop = 1;
        FinishRunLikeMainWindow(m, index, j);
    });

    Outcome out;
    {
        FirstDrive drive;
        EXPECT_NE(drive.Get(), nullptr);
        if (!drive.Get())
            return out;
        EraseJob job;
        job.drive = drive.Get();
        job.window = window.Handle();
        job.scheme = &watched;
        job.passCount = watched.GetPassCount();
        job.transferSectors = transfer.transferSectors;
        job.progressInterval = transfer.progressInterval;
        job.transfersInFlight = transfer.inFlight;
        job.sectorErrors = 12345;  // left from an earlier run
        job.stop = 0;
        job.running = 1;
        EXPECT_EQ(EraseWorker(&job), 0u);
        out.sectorErrors = job.sectorErrors;
        out.pass = job.pass;
        out.sector = job.sector;
    }
    for (SectorNumber s = 0; s < scheme.sectors; ++s)
        out.disk.push_back(disk.SectorBytes(s));
    out.log = ReadFileBytes(root.Path() / "ZelWipe.txt");
    for (const ReceivedMessage& m : window.Window().Messages())
        out.messages.emplace_back(m.message, m.wParam, m.pass, m.sector);
    out.fills = watched.Fills();
    out.verifies = watched.Verifies();
    out.overlapped = watched.Overlapped();
    out.boxes = boxes.Boxes().size();
    out.mostInFlight = machine.MostOverlappedInFlight();
    return out;
}

// Error records in a log: every line that names a sector but is no abort record.
std::uint64_t ErrorRecords(const std::string& log) {
    std::uint64_t n = 0;
    for (std::size_t at = log.find("\tSector "); at != std::string::npos;
         at = log.find("\tSector ", at + 1))
        ++n;
    return n;
}

class TransferIdentity : public testing::TestWithParam<std::tuple<SchemeCase, FaultCase>> {};

TEST_P(TransferIdentity, DiskLogMessagesAndErrorCountAsWithOneSectorPerTransfer) {
    const auto& [scheme, faults] = GetParam();
    std::map<std::uint32_t, Outcome> references;  // by progress period
    for (const TransferCase& transfer : kTransfers) {
        SCOPED_TRACE("transfer " + std::to_string(transfer.transferSectors) + ", progress every " +
                     std::to_string(transfer.progressInterval) + ", " +
                     std::to_string(transfer.inFlight) + " under way");
        auto known = references.find(transfer.progressInterval);
        if (known == references.end()) {
            known = references
                        .emplace(transfer.progressInterval,
                                 RunOnce(scheme, faults, {1, transfer.progressInterval, 1}))
                        .first;
            const Outcome& r = known->second;
            ASSERT_FALSE(r.log.empty());
            EXPECT_EQ(r.sectorErrors, ErrorRecords(r.log));
        }
        const Outcome& reference = known->second;
        const Outcome batched = RunOnce(scheme, faults, transfer);
        EXPECT_LE(batched.mostInFlight, transfer.inFlight);

        ASSERT_EQ(batched.disk.size(), reference.disk.size());
        for (std::size_t s = 0; s < reference.disk.size(); ++s)
            ASSERT_EQ(batched.disk[s], reference.disk[s]) << "sector " << s;
        EXPECT_EQ(batched.log, reference.log);
        EXPECT_EQ(batched.messages, reference.messages);
        EXPECT_EQ(batched.sectorErrors, reference.sectorErrors);
        EXPECT_EQ(batched.pass, reference.pass);
        EXPECT_EQ(batched.sector, reference.sector);
        EXPECT_EQ(batched.verifies, reference.verifies);
        EXPECT_FALSE(batched.overlapped) << "the scheme was called from two threads at once";
        EXPECT_EQ(batched.boxes, 0u);
        if (faults.stopAtProgress < 0) {
            EXPECT_EQ(batched.fills, reference.fills) << "every sector filled once, in order";
        } else {
            // Ahead of an abort the next transfer may have been filled, and is dropped.
            ASSERT_GE(batched.fills.size(), reference.fills.size());
            EXPECT_TRUE(
                std::equal(reference.fills.begin(), reference.fills.end(), batched.fills.begin()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, TransferIdentity,
                         testing::Combine(testing::ValuesIn(kSchemes), testing::ValuesIn(kFaults)),
                         [](const testing::TestParamInfo<std::tuple<SchemeCase, FaultCase>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
