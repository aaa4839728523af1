// The selected disk's firmware in the dialog's details: medium and TRIM, the sanitize actions,
// the ATA security state and the hidden sectors; empty again when nothing is selected.
#include "disk_dlg_fixture.h"

namespace diskdlg_test {
namespace {

class FirmwareDetailsTest : public DiskDlgTest {
  protected:
    QStringList Firmware() const {
        return {Edit(IDC_MEDIUM)->text(), Edit(IDC_SANITIZE)->text(), Edit(IDC_SECURITY)->text(),
                Edit(IDC_HIDDEN)->text()};
    }
    void Select(int i) {
        List()->clearSelection();
        if (i >= 0)
            Row(i)->setSelected(true);
    }
};

TEST_F(FirmwareDetailsTest, ShowsWhatTheFirmwareTells) {
    machine.AddAdapter(0x10).Description(u"Controller");
    machine.AddDisk(u"/dev/simsda")
        .Parent(0x10)
        .Sectors(4096)
        .Identify(sim::IdentifyData()
                      .Model("ZEL SIM SSD")
                      .Lba48Sectors(4096)
                      .Word(217, 0x0001)
                      .Word(169, 0x0001))
        .AtaSecurity({.eraseTime = 2, .frozen = true})
        .AtaSanitize({.overwrite = false})
        .HostProtectedArea(3000);
    machine.AddDisk(u"/dev/simnvme0n1").Parent(0x10).Nvme({});
    machine.AddDisk(u"/dev/simsdc").Parent(0x10).OpenFails(sys::ERROR_ACCESS_DENIED);
    Open();

    Select(0);
    EXPECT_EQ(Firmware(), (QStringList{"solid state, TRIM yes", "crypto, block",
                                       "no password, frozen; erase about 4 min; enhanced erase",
                                       "1,096 sectors (Host Protected Area)"}));
    Select(1);
    EXPECT_EQ(Firmware(), (QStringList{"solid state, TRIM yes",
                                       "crypto, block, overwrite, format-crypto, format-user-data",
                                       "not supported", "none"}));
    Select(2);
    EXPECT_EQ(Firmware(), (QStringList{"unknown", "unknown", "unknown", "unknown"}));
    Select(-1);
    EXPECT_EQ(Firmware(), (QStringList{"", "", "", ""}));
    // Showing asked only: the protected area is as it was.
    EXPECT_EQ(machine.Disk(0).AccessibleSectors(), 3000u);
}

}  // namespace
}  // namespace diskdlg_test
