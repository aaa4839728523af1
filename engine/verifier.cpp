#include "verifier.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "disklib/drive.h"
#include "engine/erase_job.h"
#include "engine/erase_log.h"
#include "erase_run.h"
#include "sys/error.h"

#if !defined(_WIN32)
#include <sys/random.h>
#else
#include <random>
#endif

std::uint64_t SystemRandom64() {
    std::uint64_t value = 0;
#if !defined(_WIN32)
    while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    }
#else
    std::random_device device;
    value = (std::uint64_t{device()} << 32) | device();
#endif
    return value;
}

namespace erase_run {

namespace {

// A run of this many sectors in a row that do not read back as written means the disk keeps
// nothing (or the wrong disk is read): the read-back stops there instead of filling the log.
constexpr std::uint64_t kConsecutiveBadSectorLimit = 4096;

// Bytes read by one transfer of the read-back.
constexpr std::size_t kReadBytes = std::size_t{4} << 20;
// Reads under way at once.
constexpr std::size_t kReadsAhead = 8;
void LogMismatch(EraseJob& job, SectorNumber sector, std::uint32_t pass) {
    job.sectorErrors.fetch_add(1);
    char record[96];
    const int length = std::snprintf(record, sizeof record,
                                     "Verification error\tSector %" PRIu64 "\tPass %" PRIu32 "\r\n",
                                     static_cast<std::uint64_t>(sector), pass + 1);
    WriteLog(&job, record, static_cast<std::size_t>(length));
}

void LogStopped(EraseJob& job, SectorNumber sector, std::uint32_t pass) {
    char record[160];
    const int length =
        std::snprintf(record, sizeof record,
                      "Verification stopped at Sector %" PRIu64 ", Pass %" PRIu32 ": %" PRIu64
                      " sectors in a row did not read back as written\r\n",
                      static_cast<std::uint64_t>(sector), pass + 1, kConsecutiveBadSectorLimit);
    WriteLog(&job, record, static_cast<std::size_t>(length));
}

// The ranges a read-back visits: the whole disk, or the sampled places.
std::vector<SampleRange> RangesOf(VerifyMode mode, std::uint64_t sectors) {
    if (mode == VerifyMode::sample)
        return PlanSample(sectors, [] { return SystemRandom64(); });
    return {SampleRange{0, sectors}};
}

}  // namespace

Verifier::Verifier(EraseJob& job, WipeScheme& scheme, VerifyMode mode) : m_job(job), m_mode(mode) {
    const std::uint32_t passes = job.passCount;
    m_verified.assign(passes, false);
    std::int64_t lastWrite = -1;
    for (std::uint32_t p = 0; p < passes; ++p) {
        if (!scheme.IsWritePass(p))
            continue;
        lastWrite = p;
        if (mode == VerifyMode::all)
            m_verified[p] = true;
    }
    if ((mode == VerifyMode::last || mode == VerifyMode::sample) && lastWrite >= 0) {
        m_verified[static_cast<std::size_t>(lastWrite)] = true;
    }
}

bool Verifier::Verifies(std::uint32_t pass) const {
    return pass < m_verified.size() && m_verified[pass];
}

void Verifier::Keep(std::uint32_t pass, const WipeScheme& scheme) {
    std::unique_ptr<WipeScheme> copy = scheme.CloneForReplay();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_kept[pass] = std::move(copy);
}

bool Verifier::AfterPass(Run& run, std::uint32_t pass) {
    if (!Verifies(pass))
        return true;
    std::unique_ptr<WipeScheme> replay;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_kept.find(pass);
        if (found != m_kept.end())
            replay = std::move(found->second), m_kept.erase(found);
    }
    PassRecord record;
    record.pass = pass;
    record.verification = true;
    record.started = PassRecord::TimePoint::clock::now();
    const std::uint64_t errorsBefore = m_job.sectorErrors.load();
    bool ended = true;
    if (!replay) {
        m_job.verifyFailure =
            "the scheme cannot be replayed to verify pass " + std::to_string(pass + 1);
    } else {
        ended = ReadBack(run, pass, *replay);
    }
    record.ended = PassRecord::TimePoint::clock::now();
    record.errors = m_job.sectorErrors.load() - errorsBefore;
    record.completed = ended && !m_job.verification.stopped && replay;
    m_job.passRecords.push_back(record);
    m_job.verifyingPass.store(-1);
    return ended;
}

bool Verifier::ReadBack(Run& run, std::uint32_t pass, WipeScheme& replay) {
    EraseJob& job = m_job;
    const std::uint32_t size = run.sectorSize;
    const std::uint64_t sectors = run.sectors > 0 ? static_cast<std::uint64_t>(run.sectors) : 0;
    if (size == 0 || sectors == 0)
        return true;
    const std::uint64_t perRead = std::max<std::uint64_t>(1, kReadBytes / size);
    // Reads run ahead of the comparison, a few at once, so the device sees a queue as it
    // does under the writes; they are taken in the order begun.
    struct Slot {
        std::uint64_t first = 0;
        std::uint32_t count = 0;
        bool progressAfter = false;
        TransferBuffer buffer;
        DriveTransfer transfer;
    };
    std::vector<Slot> slots(kReadsAhead);
    for (Slot& slot : slots) {
        slot.buffer = NewTransferBuffer(static_cast<std::size_t>(perRead) * size);
        if (!slot.buffer) {
            job.verifyFailure = "no memory for the read-back";
            return true;
        }
    }
    // What a read should hold, made a read at a time (the fast generator makes a run at once).
    TransferBuffer expected = NewTransferBuffer(static_cast<std::size_t>(perRead) * size);
    if (!expected) {
        job.verifyFailure = "no memory for the read-back";
        return true;
    }
    std::vector<SampleRange> ranges = RangesOf(m_mode, sectors);
    if (m_mode == VerifyMode::sample)
        job.verification.sample = ranges;
    job.verifyingPass.store(static_cast<int>(pass));

    // The next read to begin: its range and first sector, and the sectors read since the
    // last progress point. Reads end at the progress points, as the writes do, so an abort
    // waits for the reads under way at most.
    std::size_t rangeIndex = 0;
    std::uint64_t next = ranges.empty() ? 0 : ranges[0].first;
    std::uint64_t visits = 0;
    const auto nextChunk = [&](Slot& slot) {
        while (rangeIndex < ranges.size() &&
               next >= ranges[rangeIndex].first + ranges[rangeIndex].count) {
            if (++rangeIndex < ranges.size())
                next = ranges[rangeIndex].first;
        }
        if (rangeIndex >= ranges.size())
            return false;
        const SampleRange& range = ranges[rangeIndex];
        slot.first = next;
        slot.count =
            static_cast<std::uint32_t>(std::min({perRead, range.first + range.count - next,
                                                 std::uint64_t{run.progressInterval} - visits}));
        visits += slot.count;
        slot.progressAfter = visits == run.progressInterval;
        if (slot.progressAfter)
            visits = 0;
        next += slot.count;
        return true;
    };

    VerificationCounts& counts = job.verification;
    std::uint64_t badInRow = 0;
    SectorNumber replayed = 0;  // the next sector the replay fills
    std::size_t head = 0, inFlight = 0;
    const auto drain = [&] {
        for (; inFlight > 0; --inFlight, head = (head + 1) % slots.size())
            run.drive.FinishTransfer(&slots[head].transfer);
    };
    for (;;) {
        while (inFlight < slots.size() && job.stop.load() == 0) {
            Slot& slot = slots[(head + inFlight) % slots.size()];
            if (!nextChunk(slot))
                break;
            run.drive.BeginReadSectors(slot.first, slot.count, slot.buffer.get(), &slot.transfer);
            ++inFlight;
        }
        if (job.stop.load() != 0) {
            drain();
            counts.stopped = true;
            return false;
        }
        if (inFlight == 0)
            return true;
        Slot& slot = slots[head];
        const std::uint32_t count = slot.count;
        unsigned char* data = slot.buffer.get();
        std::vector<bool> unreadable(count, false);
        if (!run.drive.FinishTransfer(&slot.transfer)) {
            // Again sector by sector, so each unreadable sector gets its own record.
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!run.drive.ReadSector(slot.first + i, data + std::size_t{i} * size)) {
                    LogSectorError(job, "Read error", slot.first + i, sys::GetLastError());
                    unreadable[i] = true;
                }
            }
        }
        head = (head + 1) % slots.size();
        --inFlight;
        // The replay fills every sector in order, so random passes come out as they were
        // written, also where a sampled check skips sectors.
        while (replayed < slot.first) {
            const auto skipped =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(perRead, slot.first - replayed));
            replay.FillSectors(pass, replayed, skipped, expected.get(), size);
            replayed += skipped;
        }
        replay.FillSectors(pass, slot.first, count, expected.get(), size);
        replayed += count;
        for (std::uint32_t i = 0; i < count; ++i) {
            const SectorNumber sector = slot.first + i;
            bool bad = unreadable[i];
            if (bad) {
                counts.readErrors += 1;
            } else if (std::memcmp(expected.get() + std::size_t{i} * size,
                                   data + std::size_t{i} * size, size)) {
                counts.mismatches += 1;
                LogMismatch(job, sector, pass);
                bad = true;
            }
            counts.sectorsChecked += 1;
            badInRow = bad ? badInRow + 1 : 0;
            if (badInRow >= kConsecutiveBadSectorLimit) {
                counts.stopped = true;
                LogStopped(job, sector, pass);
                drain();
                return true;
            }
        }
        job.verifySector.store(slot.first + count);
        if (slot.progressAfter)
            run.SendProgress();
        else
            run.ReportIfDue();  // a long read-back on a slow disk reports by the clock too
    }
}

void KeepingScheme::Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
                         std::uint32_t length) {
    KeepAtPassStart(pass);
    m_inner.Fill(pass, sector, buffer, length);
}

void KeepingScheme::FillSectors(std::uint32_t pass, SectorNumber first, std::uint32_t count,
                                unsigned char* buffer, std::uint32_t length) {
    KeepAtPassStart(pass);
    m_inner.FillSectors(pass, first, count, buffer, length);
}

void KeepingScheme::KeepAtPassStart(std::uint32_t pass) {
    if (static_cast<std::int64_t>(pass) != m_lastPass) {
        m_lastPass = pass;
        if (m_verifier.Verifies(pass))
            m_verifier.Keep(pass, m_inner);
    }
}

}  // namespace erase_run
