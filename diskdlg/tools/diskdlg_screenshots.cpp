// Renders the disk selection dialog offscreen to PNG, for looking at its layout without a
// desktop:
//
//   diskdlg_screenshots [output folder]          a simulated machine: three adapters, five disks
//   diskdlg_screenshots --host [output folder]   this machine's disks, as the program sees them
//
// The dialog opens every disk for reading and writing, as the eraser must. Run as root on a
// real machine that would open the system disk for writing just to draw a picture, so the
// host mode first gives up root (to "nobody"): disks it may not open then show as disks
// whose probes failed, which is what the picture is for.
#ifndef _WIN32
#include <grp.h>
#include <unistd.h>
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "diskdlg/czeldiskdlg.h"
#include "diskdlg/resource.h"
#include "sim/sim_machine.h"
#include "sys/platform.h"

namespace {

#ifndef _WIN32
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
#endif

// A machine worth looking at: an IDE pair, a SCSI channel with a fibre disk behind the same
// host bus adapter driver, and a USB stick, with a few volumes on the first disk.
void BuildDemoMachine(sim::SimMachine& machine) {
    machine.AddAdapter(0x100).Description(u"Intel(R) 82801GB Ultra ATA Storage Controllers");
    machine.AddAdapter(0x200).Description(u"Adaptec AIC-7902 Ultra320 SCSI Controller");
    machine.AddAdapter(0x300).Description(u"Standard Enhanced PCI to USB Host Controller");

    machine.AddDisk(u"\\\\.\\PhysicalDrive0")
        .Parent(0x100)
        .BusType(3)
        .Identify(sim::IdentifyData()
                      .Model("WDC WD800JB-00JJC0")
                      .Serial("WD-WCAM9A123456")
                      .Firmware("05.01C05")
                      .Lba28Sectors(156301488))
        .Sectors(156301488)
        .Geometry(9729, 255, 63)
        .ScsiAddress(0, 0, 0, 0);
    machine.AddDisk(u"\\\\.\\PhysicalDrive1")
        .Parent(0x100)
        .BusType(3)
        .Identify(sim::IdentifyData()
                      .Model("Maxtor 6Y120P0")
                      .Serial("Y40D4K7E")
                      .Firmware("YAR41BW0")
                      .Lba28Sectors(240121728))
        .Sectors(240121728)
        .ScsiAddress(0, 0, 1, 0);

    sim::DescriptorSpec scsiSerial;
    scsiSerial.serial = "3EK0ABCD";
    machine.AddDisk(u"\\\\.\\PhysicalDrive2")
        .Parent(0x200)
        .BusType(1)
        .Inquiry(sim::InquiryData().Vendor("SEAGATE").Product("ST373405LC").Revision("0003"))
        .Descriptor(scsiSerial)
        .Sectors(143374744)
        .ScsiAddress(2, 0, 3, 0);
    sim::DescriptorSpec fibreSerial;
    fibreSerial.serial = "P5512H4A0ZK";
    machine.AddDisk(u"\\\\.\\PhysicalDrive3")
        .Parent(0x200)
        .BusType(6)
        .Inquiry(sim::InquiryData().Vendor("HP").Product("HSV210").Revision("6110"))
        .Descriptor(fibreSerial)
        .Sectors(419430400)
        .ScsiAddress(3, 1, 4, 2);

    sim::DescriptorSpec usbSerial;
    usbSerial.serial = "0019E06B07F7";
    machine.AddDisk(u"\\\\.\\PhysicalDrive4")
        .Parent(0x300)
        .BusType(7)
        .Inquiry(sim::InquiryData().Vendor("Kingston").Product("DataTraveler 2.0").Revision("1.00"))
        .Descriptor(usbSerial)
        .Sectors(7831552)
        .ScsiAddress(4, 0, 0, 0);

    machine.AddVolume().Extent(0).Path(u"C:\\");
    machine.AddVolume().Extent(0).Path(u"D:\\").Path(u"C:\\Data\\Archive\\");
    machine.AddVolume().Extent(0).Path(u"C:\\Mount\\Backup\\");
    machine.AddVolume().Extent(4).Path(u"E:\\");
}

sim::InquiryData InquiryOf(const char* vendor, const char* product) {
    return sim::InquiryData().Vendor(vendor).Product(product);
}

// A Linux machine as this one is: a virtio system disk, an NVMe disk, a USB stick and several
// loop devices (numbered as the kernel hands them out, each with its backing file), one of
// them in use by another program.
void BuildLoopMachine(sim::SimMachine& machine, bool rights) {
    machine.WindowsDirectory(u"/");
    machine.AddAdapter(0x100).Description(u"Red Hat, Inc. Virtio block device");
    machine.AddAdapter(0x200).Description(u"Samsung Electronics Co Ltd NVMe SSD Controller");
    machine.AddAdapter(0x300).Description(u"Loop devices");
    const auto denied = [rights](sim::SimDisk& d) {
        if (!rights)
            d.OpenFails(sys::ERROR_ACCESS_DENIED);
    };
    sim::SimDisk vda = machine.AddDisk(u"/dev/simvda").Parent(0x100).BusType(14).Sectors(83886080);
    denied(vda);
    machine.AddVolume().Extent(0).Path(u"/").Path(u"/boot/");
    sim::DescriptorSpec nvmeSerial;
    nvmeSerial.serial = "S4EWNX0R123456";
    sim::SimDisk nvme = machine.AddDisk(u"/dev/simnvme0n1")
                            .Parent(0x200)
                            .BusType(17)
                            .Inquiry(InquiryOf("NVMe", "Samsung SSD 970"))
                            .Descriptor(nvmeSerial)
                            .Sectors(976773168);
    denied(nvme);
    int n = 0;
    for (const char16_t* loop : {u"2", u"3", u"10", u"11"}) {
        sim::SimDisk d =
            machine.AddDisk(std::u16string(u"/dev/simloop") + loop)
                .Parent(0x300)
                .BusType(15)
                .Inquiry(InquiryOf("Linux", "Loop device"))
                .Sectors(8192u << n)
                .LocationInformation(std::u16string(u"/var/tmp/zel-test/disk") + loop + u".img");
        if (n == 2 && rights)
            d.OpenFails(sys::ERROR_SHARING_VIOLATION);
        denied(d);
        ++n;
    }
}

// Creates the dialog, selects the first row (so the detail edits show something) and saves
// a picture of it into the already opened file.
bool Render(QFile& out, int row = -1) {
    CZelDiskDlg dlg;
    dlg.Create();
    if (auto* list = dlg.Item<QTreeWidget>(IDC_LIST2)) {
        for (int g = 0; g < list->topLevelItemCount(); ++g) {
            for (int c = 0; c < list->topLevelItem(g)->childCount(); ++c) {
                QTreeWidgetItem* item = list->topLevelItem(g)->child(c);
                const QVariant index = item->data(0, CZelDiskDlg::kRowRole);
                if (row < 0 || index == QVariant(row)) {
                    list->setCurrentItem(item);
                    row = -2;
                    break;
                }
            }
            if (row == -2)
                break;
        }
    }
    dlg.show();
    QApplication::processEvents();
    const bool saved = dlg.grab().toImage().save(&out, "PNG");
    dlg.EndDialog(2);
    return saved;
}

bool GiveUpRoot() {
#ifdef _WIN32
    return true;  // no root to give up: the tool has the rights it was started with
#else
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setgid(kNoGroup) == 0 && setuid(kNobody) == 0 &&
           geteuid() != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bool host = false;
    const char* folder = "screenshots";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--host") == 0)
            host = true;
        else
            folder = argv[i];
    }

    QApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(folder));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "diskdlg_screenshots: cannot create %s\n", folder);
        return 1;
    }
    const QString path = dir.filePath(host ? QStringLiteral("dialog_7102_disks_host.png")
                                           : QStringLiteral("dialog_7102_disks_sim.png"));
    // Opened before root is given up: the folder belongs to whoever builds.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "diskdlg_screenshots: cannot write %s\n", qPrintable(path));
        return 1;
    }

    bool ok = false;
    if (host) {
        if (!GiveUpRoot()) {
            std::fprintf(stderr, "diskdlg_screenshots: cannot give up root, host mode refused\n");
            return 1;
        }
        ok = Render(out);
    } else {
        {
            sim::SimMachine machine;
            BuildDemoMachine(machine);
            sys::ScopedPlatform guard(machine);
            ok = Render(out);
        }
        // The Linux machine with several loop devices, with and without rights.
        for (const bool rights : {true, false}) {
            const QString name = rights ? QStringLiteral("dialog_7102_disks_loops.png")
                                        : QStringLiteral("dialog_7102_disks_no_rights.png");
            QFile more(dir.filePath(name));
            if (!more.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return 1;
            sim::SimMachine machine;
            BuildLoopMachine(machine, rights);
            sys::ScopedPlatform guard(machine);
            ok &= Render(more, rights ? 2 : 0);
            std::printf("%s\n", qPrintable(more.fileName()));
        }
    }
    if (!ok) {
        std::fprintf(stderr, "diskdlg_screenshots: cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    return 0;
}
