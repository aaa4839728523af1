// Runs of sectors per transfer. The job is cut into transfers by a plan both threads walk on
// their own; the filling thread runs ahead through a ring of transfer buffers while the
// worker keeps a few transfers under way on the disk, and parks where the worker reads back
// and verifies. Transfers end in whatever order the disk finishes them, but the worker takes
// their ends in the order it began them, so that records, reports and the job's position come
// as one transfer at a time would give them.
#include "batched_eraser.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "disklib/drive.h"
#include "engine/erase_job.h"
#include "sys/error.h"

namespace erase_run {

namespace {

// What the transfer buffers of one run may take together.
constexpr std::size_t kBufferBudget = std::size_t{64} << 20;

// One transfer: consecutive visits of one pass. It ends at the pass end, at the next progress
// point and at the transfer size, so the job is where a sector-by-sector run would have it at
// every progress message and at every test of the stop flag between transfers.
struct Transfer {
    std::uint32_t pass = 0;
    SectorNumber first = 0;
    std::uint32_t count = 1;  // visits; more than 1 only for writes and read steps of 1
    std::uint32_t step = 1;   // sectors advanced per visit
    bool write = false;
};

// Where the job stands between two transfers.
struct Position {
    std::uint32_t pass = 0;
    SectorNumber sector = 0;
    std::uint32_t visits = 0;  // visits since the last progress message
    bool passEnded = false;    // the transfer that led here ended its pass
    bool progress = false;     // the transfer that led here reached a progress point

    // Nothing after such a transfer may be under way before its end is taken: a pass ends
    // there (the next one may write the same sectors, or read them back), or a report goes out
    // whose handler may stop the run.
    bool Quiet() const { return passEnded || progress; }
};

// Fills every sector of a write transfer in order, in pieces, so that the filling thread gives
// up soon once the stop flag is set: the worker drops that transfer anyway.
void FillTransfer(Run& run, const Transfer& transfer, unsigned char* buffer) {
    constexpr std::uint32_t kPieceBytes = 4 * 1024 * 1024;
    const std::uint32_t perPiece = std::max<std::uint32_t>(1, kPieceBytes / run.sectorSize);
    for (std::uint32_t i = 0; i < transfer.count; i += perPiece) {
        if (run.job.stop.load() != 0)
            return;
        run.scheme.FillSectors(
            transfer.pass, transfer.first + i, std::min(perPiece, transfer.count - i),
            buffer + static_cast<std::size_t>(i) * run.sectorSize, run.sectorSize);
    }
}

// What each pass does, asked of the scheme once before the run, so that both threads can plan
// transfers without calling the scheme.
struct PassKind {
    bool write = false;
    std::uint32_t step = 1;  // sectors advanced per visit of a read pass
};

// Cuts the run into transfers. Pure: the worker and the filling thread each walk it on their
// own and arrive at the same transfers.
class TransferPlan {
  public:
    TransferPlan(const Run& run, std::uint32_t maxSectors, std::vector<PassKind> kinds)
        : m_run(run), m_max(maxSectors), m_kinds(std::move(kinds)) {}

    std::uint32_t PassCount() const { return static_cast<std::uint32_t>(m_kinds.size()); }

    // The transfer that starts at `at` (a pass below the pass count).
    Transfer At(const Position& at) const {
        const PassKind kind = m_kinds[at.pass];
        Transfer t;
        t.pass = at.pass;
        t.first = at.sector;
        t.write = kind.write;
        t.step = t.write ? 1 : kind.step;
        if ((t.write || t.step == 1) && !m_run.PassEndsAt(at.sector)) {
            const std::uint64_t toPassEnd = static_cast<std::uint64_t>(m_run.sectors) - at.sector;
            const std::uint32_t toProgress = m_run.progressInterval - at.visits;
            t.count =
                static_cast<std::uint32_t>(std::min<std::uint64_t>({m_max, toPassEnd, toProgress}));
        }
        return t;
    }

    // Where the job stands after `t`.
    Position After(const Position& at, const Transfer& t) const {
        Position p = at;
        p.sector += SectorNumber{t.count} * t.step;
        p.passEnded = m_run.PassEndsAt(p.sector);
        if (p.passEnded) {
            p.sector = 0;
            p.pass += 1;
        }
        p.visits += t.count;
        p.progress = p.visits == m_run.progressInterval;
        if (p.progress)
            p.visits = 0;
        return p;
    }

    // The transfer after `t` ended the run.
    bool Ends(const Position& after) const { return after.pass >= PassCount(); }

  private:
    const Run& m_run;
    std::uint32_t m_max;
    std::vector<PassKind> m_kinds;
};

// The filling thread of a batched run and the ring of transfer buffers it fills. It runs
// ahead of the worker through consecutive write transfers, as far as the ring allows, and
// parks at the first read transfer: the worker verifies on its own thread, and the scheme is
// never used by both at once. The worker resumes it where the next write transfer starts.
// Buffers go out in the order they were filled, several at a time, and come back in that
// order once their transfers have ended. While the worker reads, every write before has been
// written and the thread fills nothing, so the worker borrows the ring's buffers to read into.
class FillRing {
  public:
    FillRing(Run& run, const TransferPlan& plan, std::vector<TransferBuffer> buffers)
        : m_run(run), m_plan(plan), m_buffers(std::move(buffers)) {}
    ~FillRing() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    FillRing(const FillRing&) = delete;
    FillRing& operator=(const FillRing&) = delete;

    // Starts the thread at the run's first transfer. False when no thread can be had.
    bool Start(const Position& at) {
        m_at = at;
        try {
            m_thread = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // The buffer of the next write transfer, once filled. The transfers come in the order the
    // plan gives them, which is the order the worker writes them in.
    // Null when the thread gave up on it because the stop flag was set.
    unsigned char* Take() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_filled > m_handed || m_done; });
        if (m_filled == m_handed)
            return nullptr;
        return m_buffers[m_handed++ % m_buffers.size()].get();
    }

    // The ring's buffers, for the worker's reads.
    std::vector<unsigned char*> Buffers() const {
        std::vector<unsigned char*> all;
        for (const TransferBuffer& b : m_buffers)
            all.push_back(b.get());
        return all;
    }

    // Gives the oldest buffer handed out by Take back for filling.
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            ++m_taken;
        }
        m_changed.notify_all();
    }

    // After the worker's read transfers: filling goes on at `at`, a write transfer.
    void Resume(const Position& at) {
        {
            std::lock_guard lock(m_mutex);
            m_at = at;
            m_parked = false;
        }
        m_changed.notify_all();
    }

  private:
    void Loop() {
        std::unique_lock lock(m_mutex);
        FillAll(lock);
        m_done = true;
        m_changed.notify_all();
    }

    void FillAll(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            m_changed.wait(lock, [this] {
                return m_quit || (!m_parked && m_filled - m_taken < m_buffers.size());
            });
            if (m_quit)
                return;
            const Transfer t = m_plan.At(m_at);
            if (!t.write) {
                m_parked = true;
                continue;
            }
            unsigned char* const buffer = m_buffers[m_filled % m_buffers.size()].get();
            lock.unlock();
            FillTransfer(m_run, t, buffer);
            lock.lock();
            if (m_run.job.stop.load() != 0)
                return;  // the worker stops before its next transfer: Take gives it nothing
            ++m_filled;
            m_changed.notify_all();
            m_at = m_plan.After(m_at, t);
            if (m_plan.Ends(m_at))
                return;  // every write transfer of the run is filled
        }
    }

    Run& m_run;
    const TransferPlan& m_plan;
    std::vector<TransferBuffer> m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    Position m_at;               // the next transfer the thread looks at
    std::uint64_t m_filled = 0;  // write transfers filled so far
    std::uint64_t m_handed = 0;  // of those, the ones handed to the worker
    std::uint64_t m_taken = 0;   // of those, the ones the worker has given back
    bool m_parked = false;       // waiting at a read transfer for Resume
    bool m_done = false;         // the thread fills nothing more
    bool m_quit = false;
};

class BatchedEraser {
  public:
    BatchedEraser(Run& run, const TransferPlan& plan, std::uint32_t inFlight, FillRing& ring)
        : m_run(run), m_plan(plan), m_inFlight(inFlight), m_ring(ring) {
        for (unsigned char* buffer : ring.Buffers())
            m_freeReads.push_back(buffer);
    }

    // Runs from the job's position; the ring has been started there.
    void Erase() {
        EraseJob& job = m_run.job;
        Position next{job.pass, job.sector, 0};  // where the next transfer to begin starts
        for (;;) {
            // The stop flag is tested before every transfer is begun, as before every sector
            // of a sector-by-sector run; transfers filled ahead are dropped then. Those under
            // way are finished and counted: their sectors are written.
            while (m_under.size() < m_inFlight && !m_plan.Ends(next) &&
                   (m_under.empty() || !m_under.back().after.Quiet()) && job.stop.load() == 0) {
                if (!Begin(next))
                    break;
                next = m_under.back().after;
            }
            if (m_under.empty())
                return;
            Underway& oldest = m_under.front();
            const Transfer transfer = oldest.transfer;
            const Position after = oldest.after;
            if (transfer.write) {
                Write(oldest);
                m_ring.Release();
            } else {
                Read(oldest);
                m_freeReads.push_back(oldest.buffer);
            }
            m_under.pop_front();
            Commit(transfer, after);
            if (m_plan.Ends(after))
                return;
            if (!transfer.write && m_plan.At(after).write)
                m_ring.Resume(after);
        }
    }

  private:
    // A transfer begun and not yet taken back.
    struct Underway {
        Transfer transfer;
        Position after;
        unsigned char* buffer = nullptr;
        DriveTransfer io;
    };

    // Begins the transfer at `at`; false when the run stopped while it was being filled.
    bool Begin(const Position& at) {
        Underway u;
        u.transfer = m_plan.At(at);
        u.after = m_plan.After(at, u.transfer);
        if (u.transfer.write) {
            u.buffer = m_ring.Take();
            if (!u.buffer)
                return false;
        } else {
            u.buffer = m_freeReads.front();
            m_freeReads.pop_front();
        }
        m_under.push_back(std::move(u));
        Underway& slot = m_under.back();
        const Transfer& t = slot.transfer;
        // A transfer that cannot even begin tells why at its end, where it is redone.
        if (t.write)
            m_run.drive.BeginWriteSectors(t.first, t.count, slot.buffer, &slot.io);
        else
            m_run.drive.BeginReadSectors(t.first, t.count, slot.buffer, &slot.io);
        return true;
    }

    // The job's fields, pass record and progress message after the transfer, as the
    // sector-by-sector loop leaves them after the transfer's last visit.
    void Commit(const Transfer& t, const Position& after) {
        m_run.job.sector += SectorNumber{t.count} * t.step;
        if (after.passEnded)
            m_run.EndPass();
        if (after.progress)
            m_run.SendProgress();
        else
            m_run.ReportIfDue();
    }

    // Takes the end of a write; a failed one is written again sector by sector.
    void Write(Underway& u) {
        const Transfer& t = u.transfer;
        Drive& drive = m_run.drive;
        const bool done = m_run.drive.FinishTransfer(&u.io);
        const sys::DWORD code = sys::GetLastError();
        if (m_run.job.failed)
            return;  // the drive stopped responding before this transfer ended
        if (done) {
            m_run.TransferDone();
            return;
        }
        if (t.count == 1) {
            m_run.SectorFailed("Write error", t.first, code);
            return;
        }
        // Once more sector by sector, so that every failing sector gets its own record with
        // its own code. The bytes are the ones filled already: filling again would move the
        // random schemes' stream on a second time. A drive that stops responding ends it.
        for (std::uint32_t i = 0; i < t.count && !m_run.job.failed; ++i) {
            if (!drive.WriteSector(t.first + i,
                                   u.buffer + static_cast<std::size_t>(i) * m_run.sectorSize))
                m_run.SectorFailed("Write error", t.first + i, sys::GetLastError());
            else
                m_run.TransferDone();
        }
    }

    // Takes the end of a read and verifies its sectors in order; a failed one is read again
    // sector by sector.
    void Read(Underway& u) {
        const Transfer& t = u.transfer;
        Drive& drive = m_run.drive;
        unsigned char* data = u.buffer;
        const std::uint32_t size = m_run.sectorSize;
        // A read step other than 1 visits one sector per transfer.
        const std::uint32_t sectors = t.count;
        const bool done = m_run.drive.FinishTransfer(&u.io);
        const sys::DWORD code = sys::GetLastError();
        if (m_run.job.failed)
            return;  // the drive stopped responding before this transfer ended
        if (done) {
            m_run.TransferDone();
            for (std::uint32_t i = 0; i < sectors; ++i) {
                if (!m_run.scheme.Verify(t.pass, t.first + i,
                                         data + static_cast<std::size_t>(i) * size, size))
                    LogVerificationError(m_run.job, t.first + i);
            }
            return;
        }
        if (sectors == 1) {
            m_run.SectorFailed("Read error", t.first, code);
            return;
        }
        for (std::uint32_t i = 0; i < sectors && !m_run.job.failed; ++i) {
            if (!drive.ReadSector(t.first + i, data)) {
                m_run.SectorFailed("Read error", t.first + i, sys::GetLastError());
            } else {
                m_run.TransferDone();
                if (!m_run.scheme.Verify(t.pass, t.first + i, data, size))
                    LogVerificationError(m_run.job, t.first + i);
            }
        }
    }

    Run& m_run;
    const TransferPlan& m_plan;
    const std::uint32_t m_inFlight;
    std::deque<unsigned char*> m_freeReads;  // ring buffers to read into
    FillRing& m_ring;
    std::deque<Underway> m_under;  // in the order begun
};

// The largest run of sectors one transfer of this run can move; 1 means sector by sector.
std::uint32_t TransferLimit(const Run& run, std::uint32_t transferSectors) {
    if (transferSectors <= 1 || run.sectorSize == 0 || run.sectors <= 1)
        return 1;
    std::uint64_t limit = std::min<std::uint64_t>(
        {transferSectors, run.progressInterval, static_cast<std::uint64_t>(run.sectors)});
    // A transfer's byte count is a DWORD.
    limit = std::min<std::uint64_t>(limit, std::numeric_limits<sys::DWORD>::max() / run.sectorSize);
    return static_cast<std::uint32_t>(limit);
}

// Buffers of the ring: one for each transfer under way, one being filled and one filled
// ahead, within the budget (at least two, so filling and writing overlap).
std::size_t RingDepth(std::size_t transferBytes, std::uint32_t inFlight) {
    const std::size_t wanted = std::max<std::size_t>(4, std::size_t{inFlight} + 2);
    return std::clamp<std::size_t>(kBufferBudget / transferBytes, 2, wanted);
}

}  // namespace

bool EraseBatched(Run& run, std::uint32_t transferSectors) {
    EraseJob& job = run.job;
    // Passes are looked up in a table; a job of absurdly many passes goes sector by sector.
    const std::uint32_t limit = TransferLimit(run, transferSectors);
    if (limit <= 1 || job.stop.load() != 0 || job.pass >= job.passCount ||
        job.passCount > kMaxPlannedPasses)
        return false;

    std::vector<PassKind> kinds(job.passCount);
    for (std::uint32_t pass = 0; pass < job.passCount; ++pass) {
        kinds[pass].write = run.scheme.IsWritePass(pass) != 0;
        if (!kinds[pass].write)
            kinds[pass].step = run.scheme.GetReadStep(pass);
    }
    const TransferPlan plan(run, limit, std::move(kinds));

    const std::size_t bytes = std::size_t{limit} * run.sectorSize;
    const std::uint32_t wanted = std::max<std::uint32_t>(1, job.transfersInFlight);
    std::vector<TransferBuffer> ring(RingDepth(bytes, wanted));
    for (TransferBuffer& buffer : ring)
        buffer = NewTransferBuffer(bytes);
    if (std::any_of(ring.begin(), ring.end(), [](auto& b) { return !b; }))
        return false;
    // One buffer more than transfers under way, so the filling thread is never shut out.
    const auto inFlight =
        static_cast<std::uint32_t>(std::min<std::size_t>(wanted, ring.size() - 1));

    FillRing filler(run, plan, std::move(ring));
    if (!filler.Start(Position{job.pass, job.sector, 0}))
        return false;
    BatchedEraser(run, plan, inFlight, filler).Erase();
    return true;
}

}  // namespace erase_run
