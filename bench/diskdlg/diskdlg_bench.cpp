// How long the disk selection dialog takes to open on a machine of 64 disks: every disk is
// enumerated and probed, one Adapter is made per controller, and the grouped list is filled.
// The reference is the enumeration alone (GetDrive for every disk, then deleting them), so
// the ratio shows what the dialog adds on top of probing.
//
//   QT_QPA_PLATFORM=offscreen diskdlg_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diskdlg/czeldiskdlg.h"
#include "disklib/drive.h"
#include "sim/sim_machine.h"
#include "sys/platform.h"
#include "sys/setupapi.h"

namespace {

constexpr int kDisks = 64;
constexpr int kAdapters = 8;

// Half ATA disks, half SCSI disks with READ CAPACITY, spread over eight controllers, with a
// volume on every fourth disk.
void BuildMachine(sim::SimMachine& machine) {
    for (int a = 0; a < kAdapters; ++a) {
        const std::string name = "Storage Controller " + std::to_string(a);
        machine.AddAdapter(static_cast<sys::DEVINST>(0x100 + a))
            .Description(std::u16string(name.begin(), name.end()));
    }
    for (int i = 0; i < kDisks; ++i) {
        const std::string path = "/dev/simsd" + std::to_string(i);
        sim::SimDisk disk =
            machine.AddDisk(std::u16string(path.begin(), path.end()))
                .Parent(static_cast<sys::DEVINST>(0x100 + i % kAdapters))
                .Sectors(1000000 + static_cast<std::uint64_t>(i))
                .ScsiAddress(static_cast<sys::BYTE>(i / 16), 0, static_cast<sys::BYTE>(i % 16), 0);
        if (i % 2 == 0) {
            disk.BusType(3).Identify(sim::IdentifyData()
                                         .Model("WDC WD800JB-00JJC0")
                                         .Serial("WD-WCAM9A" + std::to_string(100000 + i))
                                         .Lba28Sectors(1000000 + static_cast<std::uint32_t>(i)));
        } else {
            sim::DescriptorSpec descriptor;
            descriptor.serial = "3EK0" + std::to_string(1000 + i);
            disk.BusType(1)
                .Inquiry(sim::InquiryData().Vendor("SEAGATE").Product("ST373405LC"))
                .Descriptor(descriptor);
        }
        if (i % 4 == 0)
            machine.AddVolume().Extent(static_cast<sys::DWORD>(i)).Path(u"/mnt/disk/");
    }
}

void BM_OpenDialog64Disks(benchmark::State& state) {
    sim::SimMachine machine;
    BuildMachine(machine);
    sys::ScopedPlatform guard(machine);
    for (auto _ : state) {
        CZelDiskDlg dlg;
        dlg.Create();
        benchmark::DoNotOptimize(dlg.m_pSelectedDrive);
    }
    state.counters["disks"] = kDisks;
}
BENCHMARK(BM_OpenDialog64Disks)->Unit(benchmark::kMillisecond);

// The same, until the window has been laid out and painted once.
void BM_OpenAndShowDialog64Disks(benchmark::State& state) {
    sim::SimMachine machine;
    BuildMachine(machine);
    sys::ScopedPlatform guard(machine);
    for (auto _ : state) {
        CZelDiskDlg dlg;
        dlg.Create();
        dlg.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(dlg.grab());
    }
}
BENCHMARK(BM_OpenAndShowDialog64Disks)->Unit(benchmark::kMillisecond);

void BM_EnumerateOnly64Disks(benchmark::State& state) {
    sim::SimMachine machine;
    BuildMachine(machine);
    sys::ScopedPlatform guard(machine);
    for (auto _ : state) {
        void* set = Drive::GetDeviceInfoSet();
        std::vector<Drive*> drives;
        for (Drive* d = Drive::GetDrive(set, 0); d;
             d = Drive::GetDrive(set, static_cast<std::uint32_t>(drives.size())))
            drives.push_back(d);
        for (Drive* d : drives) {
            benchmark::DoNotOptimize(d->GetSectors());
            delete d;
        }
        sys::SetupDiDestroyDeviceInfoList(set);
    }
}
BENCHMARK(BM_EnumerateOnly64Disks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
