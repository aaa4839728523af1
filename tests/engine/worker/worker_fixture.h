// What the worker tests share: a scheme whose sectors can be told apart, a simulated machine
// with a real folder for the Windows drive's root, a recorded window and message-box host,
// and a job wired to them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disklib/drive.h"
#include "engine/erase_job.h"
#include "engine/erase_log.h"
#include "engine/erase_worker.h"
#include "sim/sim_machine.h"
#include "sys/platform.h"
#include "sys/setupapi.h"
#include "temp_dir.h"
#include "ui_recorder.h"

namespace zeltest {

inline constexpr char kTitle[] = "ZEL Quillane\r\n=================\r\n\r\n";
inline constexpr char kFirstPass[] = "=================\r\nStart Pass 1\r\n\r\n";

inline std::string NextPass(unsigned passFromOne) {
    return "=================\r\nStart Pass " + std::to_string(passFromOne) + "\r\n\r\n";
}

/// Every pass writes, unless `readPasses` says it reads back what the pass before it wrote.
/// Each sector gets its 64-bit number, the pass and a pass-specific filler byte, so a sector
/// written by the wrong pass or at a truncated number is seen. Records every call.
class StampScheme : public WipeScheme {
  public:
    struct Call {
        std::uint32_t pass;
        SectorNumber sector;
        bool operator==(const Call&) const = default;
    };

    explicit StampScheme(std::uint32_t passes, std::uint32_t readPasses = 0,
                         std::uint32_t readStep = 1)
        : m_passes(passes), m_readPasses(readPasses), m_readStep(readStep) {}

    static void Stamp(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
                      std::uint32_t length) {
        std::memset(buffer, 0x40 + static_cast<int>(pass), length);
        for (unsigned i = 0; i < 8 && i < length; ++i)
            buffer[i] = static_cast<unsigned char>(sector >> (8 * i));
        if (length > 8)
            buffer[8] = static_cast<unsigned char>(pass);
    }
    static std::vector<unsigned char> Expected(std::uint32_t pass, SectorNumber sector,
                                               std::uint32_t length = 512) {
        std::vector<unsigned char> bytes(length);
        Stamp(pass, sector, bytes.data(), length);
        return bytes;
    }

    void Fill(std::uint32_t pass, SectorNumber sector, unsigned char* buffer,
              std::uint32_t length) override {
        fills.push_back({pass, sector});
        Stamp(pass, sector, buffer, length);
        if (onFill)
            onFill(pass, sector);
    }
    std::uint32_t GetPassCount() override { return m_passes; }
    int IsWritePass(std::uint32_t pass) override {
        return pass < 32 && (m_readPasses >> pass) & 1 ? 0 : 1;
    }
    int Verify(std::uint32_t pass, SectorNumber sector, const unsigned char* buffer,
               std::uint32_t length) override {
        verifies.push_back({pass, sector});
        std::vector<unsigned char> expected(length);
        Stamp(pass - 1, sector, expected.data(), length);
        return std::memcmp(expected.data(), buffer, length) == 0 ? 1 : 0;
    }
    std::uint32_t GetReadStep(std::uint32_t) override { return m_readStep; }
    int IsDisposable() override { return 1; }
    /// The stamps depend on nothing but pass and sector, so a copy replays them.
    std::unique_ptr<WipeScheme> CloneForReplay() const override {
        return std::make_unique<StampScheme>(m_passes, m_readPasses, m_readStep);
    }

    std::vector<Call> fills;
    std::vector<Call> verifies;
    /// Runs after each Fill, on the worker's thread (to stop a run in the middle of a sector).
    std::function<void(std::uint32_t pass, SectorNumber sector)> onFill;

  private:
    std::uint32_t m_passes;
    std::uint32_t m_readPasses;
    std::uint32_t m_readStep;
};

/// Every sector of every pass in the order a run visits them; a disk of no sectors still has
/// sector 0 visited once per pass.
inline std::vector<StampScheme::Call> AllSectors(std::uint32_t passes, SectorNumber sectors) {
    std::vector<StampScheme::Call> calls;
    for (std::uint32_t p = 0; p < passes; ++p)
        for (SectorNumber s = 0; s < (sectors ? sectors : 1); ++s)
            calls.push_back({p, s});
    return calls;
}

inline std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The first drive of the installed machine, with the set it came from, held for exclusive
/// use as Start holds it for a run (only the hold writes).
class FirstDrive {
  public:
    FirstDrive() : m_set(Drive::GetDeviceInfoSet()) {
        if (m_set != sys::INVALID_HANDLE_VALUE)
            m_drive.reset(Drive::GetDrive(m_set, 0));
        if (m_drive)
            m_drive->AcquireExclusive();
    }
    ~FirstDrive() {
        m_drive.reset();
        if (m_set != sys::INVALID_HANDLE_VALUE)
            sys::SetupDiDestroyDeviceInfoList(m_set);
    }
    FirstDrive(const FirstDrive&) = delete;
    FirstDrive& operator=(const FirstDrive&) = delete;
    Drive* Get() const { return m_drive.get(); }

  private:
    void* m_set;
    std::unique_ptr<Drive> m_drive;
};

/// A simulated machine with one disk "\\.\PhysicalDrive1", the Windows drive's root in a
/// temporary folder, a recorded message-box host and main window.
class WorkerTest : public testing::Test {
  protected:
    WorkerTest() { machine.WindowsDriveRoot(root.Path()); }

    sim::SimDisk AddDisk(std::uint64_t sectors, sim::DWORD bytesPerSector = 512) {
        return machine.AddDisk(u"\\\\.\\PhysicalDrive1").Sectors(sectors, bytesPerSector);
    }

    /// Runs the worker on the calling thread, the way the main window starts a run.
    void Run(WipeScheme& scheme, RegisteredWindow& window) {
        if (!drive)
            drive = std::make_unique<FirstDrive>();
        ASSERT_NE(drive->Get(), nullptr);
        job.drive = drive->Get();
        job.window = window.Handle();
        job.scheme = &scheme;
        job.passCount = scheme.GetPassCount();
        job.pass = 0;
        job.sector = startSector;
        job.stop = 0;
        job.running = 1;
        EXPECT_EQ(EraseWorker(&job), 0u);
    }

    std::filesystem::path LogFile() const { return root.Path() / "ZelWipe.txt"; }
    std::string Log() const { return ReadFileBytes(LogFile()); }
    static std::string Header(const char* device = "\\\\.\\PhysicalDrive1") {
        return std::string(kTitle) + "Erasing " + device + "\r\n\r\n" + kFirstPass;
    }

    TempDir root;
    sim::SimMachine machine;
    sys::ScopedPlatform installed{machine};
    RecordingUiHost boxes;
    std::unique_ptr<FirstDrive> drive;
    EraseJob job;
    SectorNumber startSector = 0;
};

}  // namespace zeltest
