// Measures how fast the erase worker writes a loop device, one sector per call, against
//   dd if=/dev/zero of=<loop> bs=<sector> count=<sectors> oflag=direct
// on the same device in the same run, and prints both rates and their ratio.
//
// Usage (as root): worker_vs_dd [MiB=8] [rounds=3]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drive.h"
#include "drive_by_path.h"
#include "erase_job.h"
#include "erase_worker.h"
#include "fenced_host_platform.h"
#include "loop_disk.h"
#include "sys/ui.h"
#include "temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class ZeroScheme : public WipeScheme {
  public:
    void Fill(std::uint32_t, SectorNumber, unsigned char* buffer, std::uint32_t length) override {
        std::memset(buffer, 0, length);
    }
    std::uint32_t GetPassCount() override { return 1; }
    int IsWritePass(std::uint32_t) override { return 1; }
    int Verify(std::uint32_t, SectorNumber, const unsigned char*, std::uint32_t) override {
        return 1;
    }
    std::uint32_t GetReadStep(std::uint32_t) override { return 1; }
    int IsDisposable() override { return 0; }
};

// What the main window does with the messages, minus the drawing: the worker waits for it.
class QuietWindow : public sys::WindowTarget {
  public:
    sys::LRESULT Deliver(sys::UINT message, sys::WPARAM, sys::LPARAM lParam) override {
        auto* job = reinterpret_cast<EraseJob*>(lParam);
        if (message == WM_ERASE_PROGRESS)
            m_position = job->sector;
        if (message == WM_ERASE_DONE)
            job->logFile.Abort();
        return 0;
    }

  private:
    volatile SectorNumber m_position = 0;
};

double RunDd(const std::string& device, std::uint64_t sectors, unsigned sectorSize) {
    const std::string of = "of=" + device;
    const std::string bs = "bs=" + std::to_string(sectorSize);
    const std::string count = "count=" + std::to_string(sectors);
    std::vector<std::string> args = {"dd",  "if=/dev/zero", of,           bs,
                                     count, "oflag=direct", "status=none"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double RunWorker(Drive& drive, sys::HWND window) {
    ZeroScheme scheme;
    EraseJob job;
    job.drive = &drive;
    job.scheme = &scheme;
    job.passCount = 1;
    job.window = window;
    job.stop = 0;
    job.running = 1;
    const auto start = Clock::now();
    EraseWorker(&job);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 8;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (const std::string why = zeltest::LoopDevicesUnavailable(); !why.empty()) {
        std::fprintf(stderr, "worker_vs_dd: %s\n", why.c_str());
        return 2;
    }
    zeltest::TempDir folder;
    zeltest::LoopDisk loop(zeltest::LoopDisk::Options{.bytes = mib << 20});
    if (!loop.Error().empty()) {
        std::fprintf(stderr, "worker_vs_dd: %s\n", loop.Error().c_str());
        return 1;
    }
    zeltest::FencedHostPlatform fenced(loop.WidePath(), folder.Path());
    sys::ScopedPlatform installed(fenced);

    zeltest::DriveByPath found(loop.WidePath());
    Drive* drive = found.Get();
    if (!drive) {
        std::fprintf(stderr, "worker_vs_dd: the host backend does not list %s\n",
                     loop.Path().c_str());
        return 1;
    }
    const std::uint64_t sectors = static_cast<std::uint64_t>(drive->GetSectors().QuadPart);
    const unsigned sectorSize = drive->GetBytesPerSector();
    const double megabytes = static_cast<double>(sectors) * sectorSize / 1e6;

    auto window = std::make_shared<QuietWindow>();
    const sys::HWND handle = sys::RegisterWindow(window);
    std::vector<double> ddTimes, workerTimes;
    for (int r = 0; r < rounds; ++r) {
        const double dd = RunDd(loop.Path(), sectors, sectorSize);
        if (dd < 0) {
            std::fprintf(stderr, "worker_vs_dd: dd failed\n");
            return 1;
        }
        const double worker = RunWorker(*drive, handle);
        ddTimes.push_back(dd);
        workerTimes.push_back(worker);
        std::printf("round %d: dd %.2f MB/s, worker %.2f MB/s\n", r + 1, megabytes / dd,
                    megabytes / worker);
    }
    sys::UnregisterWindow(handle);

    const double ddRate = megabytes / Median(ddTimes);
    const double workerRate = megabytes / Median(workerTimes);
    std::printf("%llu sectors of %u bytes on %s, median of %d rounds\n",
                static_cast<unsigned long long>(sectors), sectorSize, loop.Path().c_str(), rounds);
    std::printf("dd     %.2f MB/s (%.0f sectors/s)\n", ddRate, ddRate * 1e6 / sectorSize);
    std::printf("worker %.2f MB/s (%.0f sectors/s)\n", workerRate, workerRate * 1e6 / sectorSize);
    std::printf("ratio worker/dd %.3f (target at least 0.9)\n", workerRate / ddRate);
    return 0;
}
