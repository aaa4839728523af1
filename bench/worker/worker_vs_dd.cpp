// Measures the erase worker on a loop device against dd on the same device, in the same run:
//   dd if=/dev/zero of=<loop> bs=1M oflag=direct          the device's limit
//   the worker, a zero pass, transfers of 1 MiB               target: at least 0.9 of dd
//   the worker, a random pass (the custom scheme's random fill), transfers of 1 MiB
//   the random fill alone (one sector per Fill, as the scheme is called), no I/O
//   shred -n 1 on the device                                  target: slower than the random pass
//   the worker, a zero pass, one sector per transfer (the main window's runs), on 8 MiB at most
// and prints each rate (MB/s, 10^6 bytes per second) and its ratio to dd.
//
// Usage (as root): worker_vs_dd [MiB=32] [rounds=3]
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

#include "disklib/drive.h"
#include "drive_by_path.h"
#include "engine/byte_random.h"
#include "engine/custom_scheme.h"
#include "engine/erase_job.h"
#include "engine/erase_worker.h"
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

// Runs a program and returns its wall-clock seconds, -1 when it failed.
double RunTimed(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double RunDd(const std::string& device, std::uint64_t mib) {
    return RunTimed({"dd", "if=/dev/zero", "of=" + device, "bs=1M", "count=" + std::to_string(mib),
                     "oflag=direct", "status=none"});
}

double RunShred(const std::string& device) {
    return RunTimed({"shred", "-n", "1", device});
}

// One pass over the whole device; `transferSectors` 1 is the main window's way.
double RunWorker(Drive& drive, sys::HWND window, WipeScheme& scheme,
                 std::uint32_t transferSectors) {
    EraseJob job;
    job.drive = &drive;
    job.scheme = &scheme;
    job.passCount = 1;
    job.window = window;
    job.transferSectors = transferSectors;
    job.progressInterval = std::max<std::uint32_t>(256, transferSectors);
    job.stop = 0;
    job.running = 1;
    const auto start = Clock::now();
    EraseWorker(&job);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double RunFillOnly(std::uint64_t bytes, std::uint32_t sectorSize) {
    ByteRandom random;
    random.SeedFromTime(1700000000);
    std::vector<unsigned char> buffer(1 << 20);
    const std::uint32_t perBuffer = static_cast<std::uint32_t>(buffer.size() / sectorSize);
    const auto start = Clock::now();
    for (std::uint64_t done = 0; done < bytes; done += buffer.size())
        for (std::uint32_t i = 0; i < perBuffer; ++i)
            random.Fill(buffer.data() + std::size_t{i} * sectorSize, sectorSize);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    volatile unsigned char sink = buffer[buffer.size() - 1];
    (void)sink;
    return seconds;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A loop device of its own with the host backend fenced in to it, and the drive on it.
class Device {
  public:
    explicit Device(std::uint64_t mib)
        : m_loop(zeltest::LoopDisk::Options{.bytes = mib << 20}),
          m_fenced(m_loop.WidePath(), m_folder.Path()) {}
    const std::string& Error() const { return m_loop.Error(); }
    const std::string& Path() const { return m_loop.Path(); }
    sys::Platform& Platform() { return m_fenced; }
    Drive* Find() {
        m_found = std::make_unique<zeltest::DriveByPath>(m_loop.WidePath());
        return m_found->Get();
    }

  private:
    zeltest::TempDir m_folder;
    zeltest::LoopDisk m_loop;
    zeltest::FencedHostPlatform m_fenced;
    std::unique_ptr<zeltest::DriveByPath> m_found;
};

struct Line {
    const char* what;
    std::vector<double> seconds = {};
    double megabytes = 0;
    double Rate() const { return seconds.empty() ? 0 : megabytes / Median(seconds); }
};

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 32;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (const std::string why = zeltest::LoopDevicesUnavailable(); !why.empty()) {
        std::fprintf(stderr, "worker_vs_dd: %s\n", why.c_str());
        return 2;
    }
    if (mib == 0 || rounds < 1) {
        std::fprintf(stderr, "usage: worker_vs_dd [MiB=32] [rounds=3]\n");
        return 2;
    }
    Device device(mib);
    if (!device.Error().empty()) {
        std::fprintf(stderr, "worker_vs_dd: %s\n", device.Error().c_str());
        return 1;
    }
    // One sector per transfer runs at a few MB/s: a small device of its own.
    const std::uint64_t smallMib = std::min<std::uint64_t>(mib, 8);
    Device small(smallMib);
    if (!small.Error().empty()) {
        std::fprintf(stderr, "worker_vs_dd: %s\n", small.Error().c_str());
        return 1;
    }

    auto window = std::make_shared<QuietWindow>();
    const sys::HWND handle = sys::RegisterWindow(window);
    Line dd{"dd bs=1M oflag=direct"}, zero{"worker zero pass, 1 MiB transfers"},
        random{"worker random pass, 1 MiB transfers"}, fill{"random fill alone, no I/O"},
        shred{"shred -n 1"}, sector{"worker zero pass, one sector per transfer"};
    std::uint32_t sectorSize = 0;
    std::uint64_t sectors = 0;
    {
        sys::ScopedPlatform installed(device.Platform());
        Drive* drive = device.Find();
        if (!drive) {
            std::fprintf(stderr, "worker_vs_dd: the host backend does not list %s\n",
                         device.Path().c_str());
            return 1;
        }
        sectors = static_cast<std::uint64_t>(drive->GetSectors().QuadPart);
        sectorSize = drive->GetBytesPerSector();
        const std::uint32_t transfer = (1u << 20) / sectorSize;
        const double megabytes = static_cast<double>(sectors) * sectorSize / 1e6;
        for (Line* l : {&dd, &zero, &random, &fill, &shred})
            l->megabytes = megabytes;
        for (int r = 0; r < rounds; ++r) {
            const double ddSeconds = RunDd(device.Path(), mib);
            const double shredSeconds = RunShred(device.Path());
            if (ddSeconds < 0 || shredSeconds < 0) {
                std::fprintf(stderr, "worker_vs_dd: dd or shred failed\n");
                return 1;
            }
            dd.seconds.push_back(ddSeconds);
            shred.seconds.push_back(shredSeconds);
            ZeroScheme zeros;
            zero.seconds.push_back(RunWorker(*drive, handle, zeros, transfer));
            CustomScheme noise(1700000000);
            noise.SetMode(CustomScheme::FillRandom);
            random.seconds.push_back(RunWorker(*drive, handle, noise, transfer));
            fill.seconds.push_back(RunFillOnly(sectors * sectorSize, sectorSize));
            std::printf("round %d: dd %.0f, zero %.0f, random %.0f, fill %.0f, shred %.0f MB/s\n",
                        r + 1, megabytes / ddSeconds, megabytes / zero.seconds.back(),
                        megabytes / random.seconds.back(), megabytes / fill.seconds.back(),
                        megabytes / shredSeconds);
        }
    }
    {
        sys::ScopedPlatform installed(small.Platform());
        Drive* drive = small.Find();
        if (!drive) {
            std::fprintf(stderr, "worker_vs_dd: the host backend does not list %s\n",
                         small.Path().c_str());
            return 1;
        }
        sector.megabytes =
            static_cast<double>(drive->GetSectors().QuadPart) * drive->GetBytesPerSector() / 1e6;
        for (int r = 0; r < rounds; ++r) {
            ZeroScheme zeros;
            sector.seconds.push_back(RunWorker(*drive, handle, zeros, 1));
        }
    }
    sys::UnregisterWindow(handle);

    std::printf("%llu sectors of %u bytes (%llu MiB) on %s, median of %d rounds\n",
                static_cast<unsigned long long>(sectors), sectorSize,
                static_cast<unsigned long long>(mib), device.Path().c_str(), rounds);
    for (const Line* l : {&dd, &zero, &random, &fill, &shred, &sector})
        std::printf("%-44s %8.0f MB/s  %5.3f of dd\n", l->what, l->Rate(), l->Rate() / dd.Rate());
    std::printf("zero pass / dd %.3f (target at least 0.9)\n", zero.Rate() / dd.Rate());
    std::printf("random pass / shred -n 1 %.3f (target above 1)\n", random.Rate() / shred.Rate());
    return 0;
}
