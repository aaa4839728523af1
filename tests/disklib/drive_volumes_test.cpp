// Drive volumes: device number, drive letters, mount points and the test
// whether a disk holds the Windows directory.
#include "case_name.h"
#include "drive_fixture.h"
#include "sys/error.h"

namespace {

// Three disks with device numbers 0, 1, 2.
class VolumeTest : public DriveTest {
  protected:
    // The digit is added to u'0', so the paths end in 0, 1 and 2. This form holds for at most ten
    // disks, because an index of 10 would give the character ':'.
    VolumeTest() {
        for (int i = 0; i < 3; ++i)
            m_machine.AddDisk(u"\\\\.\\PhysicalDrive" + std::u16string(1, u'0' + i));
    }

    // The generic lambda forwards the buffer, capacity and length arguments that WideText chooses,
    // so one helper serves both getters, which share that signature.
    std::u16string Letters(Drive& d) {
        return WideText([&](auto... a) { return d.GetDriveLetters(a...); });
    }
    std::u16string Mounts(Drive& d) {
        return WideText([&](auto... a) { return d.GetMountPoints(a...); });
    }
    // The index is the position in the enumeration, not the device number; DriveNumber below gives
    // position 2 the number 7. With at(), a wrong index throws instead of reading past the list.
    Drive& DriveNo(int i) { return *Drives().at(static_cast<std::size_t>(i)); }
};

}  // namespace

// Covers the two-step protocol of both getters: ask with no buffer for the needed length, then
// call again with a buffer of that size.
TEST_F(VolumeTest, OneVolumeWithALetter) {
    m_machine.AddVolume().Extent(0).Path(u"C:\\");
    Drive& d = DriveNo(0);
    unsigned long n = 0;
    // The size query returns 0 like a failure but still stores the length. That length counts the
    // terminator, so the single letter C needs 2.
    EXPECT_EQ(d.GetDriveLetters(nullptr, 0, &n), 0);
    EXPECT_EQ(n, 2u);
    // Filled with a non-zero marker so that the terminator checked below must have been written by
    // the call.
    sys::WCHAR letters[2] = {u'#', u'#'};
    EXPECT_EQ(d.GetDriveLetters(letters, 2, &n), 1);
    EXPECT_EQ(letters[0], u'C');
    EXPECT_EQ(letters[1], 0);

    unsigned long m = 0;
    // A drive without mount points still needs room for the terminator, so the length is 1 and not
    // 0; a one-character buffer then succeeds and receives an empty string.
    EXPECT_EQ(d.GetMountPoints(nullptr, 0, &m), 0);
    EXPECT_EQ(m, 1u);
    sys::WCHAR text = u'#';
    EXPECT_EQ(d.GetMountPoints(&text, 1, &m), 1);
    EXPECT_EQ(text, 0);
}

// The volumes are added as F, E, D, so disk 0 meets F before D and yields "DF" only if the letters
// are sorted. Mount points are not sorted; they keep the order in which they are found.
TEST_F(VolumeTest, LettersInAlphabeticalOrder) {
    m_machine.AddVolume().Extent(0).Path(u"F:\\");
    m_machine.AddVolume().Extent(1).Path(u"E:\\");
    m_machine.AddVolume().Extent(0).Path(u"D:\\");
    EXPECT_EQ(Letters(DriveNo(0)), u"DF");
    EXPECT_EQ(Letters(DriveNo(1)), u"E");
    EXPECT_EQ(Letters(DriveNo(2)), u"");
}

TEST_F(VolumeTest, CapacityWithoutRoomForTheTerminatorWritesNothing) {
    m_machine.AddVolume().Extent(0).Path(u"D:\\");
    m_machine.AddVolume().Extent(0).Path(u"F:\\");
    m_machine.AddVolume().Extent(0).Path(u"C:\\mnt\\a\\");
    sys::WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
    unsigned long n = 0;
    // Two letters fit into a capacity of 2 but their terminator does not: D, F and the terminator
    // need 3. The call must refuse as a whole and leave the markers in place, not return a cut-off
    // list.
    EXPECT_EQ(DriveNo(0).GetDriveLetters(buffer, 2, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(DriveNo(0).GetMountPoints(buffer, 4, &n), 0);  // "C:\mnt\a\" needs 10
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(buffer[0], u'#');
}

// One machine setup with the texts expected from disks 0 and 1. Disk 2 exists in each case, but
// its texts are not compared.
struct MountCase {
    const char* name;
    void (*setup)(sim::SimMachine&);
    // Letters are run together without a separator, as in "DF", while mount points are joined with
    // "; ". An empty text means the drive has none.
    const char16_t* letters0;  // of disk 0
    const char16_t* mounts0;
    const char16_t* letters1;  // of disk 1
    const char16_t* mounts1;
};

using zeltest::PrintTo;  // table rows print as their names

const MountCase kMountCases[] = {
    {.name = "RootAndFolder",
     .setup =
         [](sim::SimMachine& m) { m.AddVolume().Extent(0).Path(u"E:\\").Path(u"C:\\mnt\\data\\"); },
     .letters0 = u"E",
     .mounts0 = u"C:\\mnt\\data\\",
     .letters1 = u"",
     .mounts1 = u""},
    {.name = "FoldersOfTwoVolumesInEnumerationOrder",
     .setup =
         [](sim::SimMachine& m) {
             // Disk 1's volume sits between the two of disk 0, so the expected text shows both
             // that it is left out and that b stays ahead of a, unsorted.
             m.AddVolume().Extent(0).Path(u"C:\\b\\");
             m.AddVolume().Extent(1).Path(u"C:\\other\\");
             m.AddVolume().Extent(0).Path(u"C:\\a\\");
         },
     .letters0 = u"",
     .mounts0 = u"C:\\b\\; C:\\a\\",
     .letters1 = u"",
     .mounts1 = u"C:\\other\\"},
    {.name = "OnlyInAFolder",
     .setup = [](sim::SimMachine& m) { m.AddVolume().Extent(1).Path(u"C:\\mnt\\x\\"); },
     .letters0 = u"",
     .mounts0 = u"",
     .letters1 = u"",
     .mounts1 = u"C:\\mnt\\x\\"},
    {.name = "TwoFoldersNoRootInTheVolumesOrder",
     .setup = [](sim::SimMachine& m) { m.AddVolume().Extent(0).Path(u"C:\\z\\").Path(u"C:\\y\\"); },
     .letters0 = u"",
     .mounts0 = u"C:\\z\\; C:\\y\\",
     .letters1 = u"",
     .mounts1 = u""},
    {.name = "SpanningTwoDisks",
     .setup = [](sim::SimMachine& m) { m.AddVolume().Extent(0).Extent(1).Path(u"G:\\"); },
     .letters0 = u"G",
     .mounts0 = u"",
     .letters1 = u"G",
     .mounts1 = u""},
    {.name = "SeveralExtentsOnOneDiskCountOnce",
     .setup =
         [](sim::SimMachine& m) { m.AddVolume().Extent(2).Extent(1).Extent(1).Path(u"C:\\m\\"); },
     .letters0 = u"",
     .mounts0 = u"",
     .letters1 = u"",
     .mounts1 = u"C:\\m\\"},
    {.name = "PosixMountPaths",
     .setup =
         [](sim::SimMachine& m) {
             m.AddVolume().Extent(0).Path(u"/");
             m.AddVolume().Extent(0).Path(u"/home/").Path(u"/srv/home/");
         },
     .letters0 = u"",
     .mounts0 = u"/; /home/; /srv/home/",
     .letters1 = u"",
     .mounts1 = u""},
    {.name = "VolumeThatCannotBeOpened",
     .setup =
         [](sim::SimMachine& m) {
             m.AddVolume().Extent(0).Path(u"H:\\").OpenFails();
             m.AddVolume().Extent(0).Path(u"I:\\");
         },
     .letters0 = u"I",
     .mounts0 = u"",
     .letters1 = u"",
     .mounts1 = u""},
    {.name = "SecondExtentsRequestFails",
     .setup =
         [](sim::SimMachine& m) { m.AddVolume().Extent(0).Path(u"H:\\").SecondExtentsFails(); },
     .letters0 = u"",
     .mounts0 = u"",
     .letters1 = u"",
     .mounts1 = u""},
    {.name = "PathNamesUnreadable",
     .setup =
         [](sim::SimMachine& m) {
             // The volume is known to lie on disk 0, but without its paths it contributes nothing;
             // the one after it is still read.
             m.AddVolume().Extent(0).Path(u"H:\\").PathNamesFail();
             m.AddVolume().Extent(0).Path(u"J:\\");
         },
     .letters0 = u"J",
     .mounts0 = u"",
     .letters1 = u"",
     .mounts1 = u""},
    {.name = "VolumeEnumerationFails",
     .setup =
         [](sim::SimMachine& m) {
             // A volume with a letter is present, so the empty texts can only come from the failed
             // search.
             m.AddVolume().Extent(0).Path(u"C:\\");
             m.FindFirstVolumeFails();
         },
     .letters0 = u"",
     .mounts0 = u"",
     .letters1 = u"",
     .mounts1 = u""},
    {.name = "VolumeWithoutPaths",
     .setup = [](sim::SimMachine& m) { m.AddVolume().Extent(0); },
     .letters0 = u"",
     .mounts0 = u"",
     .letters1 = u"",
     .mounts1 = u""},
    // Without its device number a drive has no volumes: it must not take disk 0's.
    {.name = "DeviceNumberUnknown",
     .setup =
         [](sim::SimMachine& m) {
             // A failed number query is reported as 0, the same value as disk 0's real number.
             // Matching volumes by that value alone would give disk 1 the letter C.
             m.Disk(1).DeviceNumberFails();
             m.AddVolume().Extent(0).Path(u"C:\\").Path(u"C:\\mnt\\data\\");
         },
     .letters0 = u"C",
     .mounts0 = u"C:\\mnt\\data\\",
     .letters1 = u"",
     .mounts1 = u""},
};

class MountTest : public VolumeTest, public ::testing::WithParamInterface<MountCase> {};

// The setup has to run before the first getter call, since a drive collects its volumes once and
// ignores later changes. The final count of 3 is one handle for each disk; a volume handle or
// search left open on a failure path would raise it.
TEST_P(MountTest, LettersAndMountPoints) {
    const MountCase& c = GetParam();
    c.setup(m_machine);
    EXPECT_EQ(Letters(DriveNo(0)), c.letters0);
    EXPECT_EQ(Mounts(DriveNo(0)), c.mounts0);
    EXPECT_EQ(Letters(DriveNo(1)), c.letters1);
    EXPECT_EQ(Mounts(DriveNo(1)), c.mounts1);
    // Every volume handle and the search are closed again; the drives keep theirs.
    EXPECT_EQ(m_machine.OpenHandleCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, MountTest, ::testing::ValuesIn(kMountCases), zeltest::CaseName());

// Changes the machine after the first request: the old Drive must go on giving its first answers,
// and only a newly enumerated one shows the new volume and path.
TEST_F(VolumeTest, CollectedOnceAndKeptForTheDrivesLife) {
    sim::SimVolume volume = m_machine.AddVolume().Extent(0).Path(u"D:\\");
    Drive& d = DriveNo(0);
    EXPECT_EQ(Mounts(d), u"");  // the first request builds both members
    EXPECT_EQ(Letters(d), u"D");
    m_machine.AddVolume().Extent(0).Path(u"K:\\");
    // Adds a path to the volume already collected, so the test covers a changed volume as well as
    // the new one, K.
    volume.Path(u"C:\\late\\");
    EXPECT_EQ(Letters(d), u"D");
    EXPECT_EQ(Mounts(d), u"");
    std::unique_ptr<Drive> again = Fresh(0);  // a new enumeration sees the change
    EXPECT_EQ(Letters(*again), u"DK");
    EXPECT_EQ(Mounts(*again), u"C:\\late\\");
}

// Shows that the number comes from the device and not from the position in the list. A result of 0
// is ambiguous: it is disk 0's real number and also what a failed query returns, so callers cannot
// detect the failure from it.
TEST_F(VolumeTest, DriveNumber) {
    m_machine.Disk(2).DeviceNumber(7);
    m_machine.Disk(1).DeviceNumberFails();
    EXPECT_EQ(DriveNo(0).GetDriveNumber(), 0u);
    EXPECT_EQ(DriveNo(1).GetDriveNumber(), 0u);
    EXPECT_EQ(DriveNo(2).GetDriveNumber(), 7u);
}

// --- the Windows disk ------------------------------------------------------------------------

struct BootCase {
    const char* name;
    const char16_t* windowsDirectory;  // null: GetWindowsDirectoryW fails
    // Unfilled entries are null and are skipped. If the first is null, disk 0 gets no volume at
    // all, whatever follows it.
    const char16_t* paths[3];          // the path list of the one volume on disk 0
    // 1 means that the disk holds the Windows directory or that this cannot be ruled out.
    int expected;
};

// A volume path matches when it is the directory itself or a parent of it, compared by whole path
// components: /mnt/ holds /mnt but not /mntx. Drive-letter paths ignore case and POSIX paths do
// not. Either separator counts and repeated ones collapse, so /srv//data/ and \srv\data are both
// srv, then data.
const BootCase kBootCases[] = {
    {.name = "WindowsOnThisDisksLetter",
     .windowsDirectory = u"C:\\WINDOWS",
     .paths = {u"C:\\"},
     .expected = 1},
    {.name = "OtherLetter", .windowsDirectory = u"C:\\WINDOWS", .paths = {u"D:\\"}, .expected = 0},
    {.name = "NoVolumes", .windowsDirectory = u"C:\\WINDOWS", .paths = {}, .expected = 0},
    {.name = "WindowsInAMountFolder",
     .windowsDirectory = u"C:\\mnt\\sys\\WINDOWS",
     .paths = {u"E:\\", u"C:\\mnt\\sys\\"},
     .expected = 1},
    {.name = "MountFolderIgnoresCase",
     .windowsDirectory = u"C:\\Windows",
     .paths = {u"c:\\WINDOWS\\"},
     .expected = 1},
    {.name = "PosixRootHoldsRoot", .windowsDirectory = u"/", .paths = {u"/"}, .expected = 1},
    {.name = "PosixRootHoldsEverything",
     .windowsDirectory = u"/usr/lib",
     .paths = {u"/"},
     .expected = 1},
    {.name = "UnderAFolder", .windowsDirectory = u"/home/x", .paths = {u"/home/"}, .expected = 1},
    {.name = "TheFolderItself", .windowsDirectory = u"/mnt", .paths = {u"/mnt/"}, .expected = 1},
    {.name = "NotAPrefixByCharacters",
     .windowsDirectory = u"/mntx",
     .paths = {u"/mnt/"},
     .expected = 0},
    {.name = "PosixIsCaseSensitive",
     .windowsDirectory = u"/Home/x",
     .paths = {u"/home/"},
     .expected = 0},
    {.name = "EitherSeparator",
     .windowsDirectory = u"/srv//data/",
     .paths = {u"\\srv\\data"},
     .expected = 1},
    {.name = "FolderBelowTheWindowsDirectory",
     .windowsDirectory = u"/home",
     .paths = {u"/home/x/"},
     .expected = 0},
    {.name = "DriveRootVersusPosixRoot",
     .windowsDirectory = u"C:\\WINDOWS",
     .paths = {u"/"},
     .expected = 0},
    // Unknown is unsafe.
    {.name = "WindowsDirectoryUnknown", .windowsDirectory = nullptr, .paths = {}, .expected = 1},
    {.name = "WindowsDirectoryNotAPath",
     .windowsDirectory = u"WINDOWS",
     .paths = {},
     .expected = 1},
};

class BootTest : public VolumeTest, public ::testing::WithParamInterface<BootCase> {};

// Builds disk 0 from the row and asks only that disk; the directory and volumes are set before the
// drive is first used.
TEST_P(BootTest, ContainsWindowsBootPartition) {
    const BootCase& c = GetParam();
    if (c.windowsDirectory)
        m_machine.WindowsDirectory(c.windowsDirectory);
    else
        m_machine.WindowsDirectoryFails();
    if (c.paths[0]) {
        // All paths of a row go to one volume, so WindowsInAMountFolder needs the match to look
        // beyond the first path, E:\.
        sim::SimVolume v = m_machine.AddVolume().Extent(0);
        for (const char16_t* p : c.paths)
            if (p)
                v.Path(p);
    }
    // A volume on another disk is always present, so rows without paths still run on a machine
    // that has volumes. Neither of its paths contains a directory used in the table, so it must
    // not affect the result.
    m_machine.AddVolume().Extent(1).Path(u"Z:\\").Path(u"/other/");
    EXPECT_EQ(DriveNo(0).ContainsWindowsBootPartition(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BootTest, ::testing::ValuesIn(kBootCases), zeltest::CaseName());

// Sets no Windows directory and so relies on the simulated machine's default lying on C:. The
// letter decides, not the disk's position. Disk 2 has a known number and no volumes, which gives a
// definite 0, unlike an unknown number.
TEST_F(VolumeTest, OnlyTheWindowsDiskIsRefused) {
    m_machine.AddVolume().Extent(1).Path(u"C:\\");
    m_machine.AddVolume().Extent(0).Path(u"D:\\");
    EXPECT_EQ(DriveNo(0).ContainsWindowsBootPartition(), 0);
    EXPECT_EQ(DriveNo(1).ContainsWindowsBootPartition(), 1);
    EXPECT_EQ(DriveNo(2).ContainsWindowsBootPartition(), 0);
}

// A disk whose number is unknown cannot be matched to its volumes: when it is open it may
// hold the system and counts as holding it; when it did not open it holds nothing known (and
// cannot be erased), and in neither case does it borrow disk 0's volumes.
TEST_F(VolumeTest, UnknownDeviceNumberNeverBorrowsDiskZerosVolumes) {
    m_machine.AddVolume().Extent(0).Path(u"C:\\");  // the Windows disk is disk 0
    m_machine.Disk(1).DeviceNumberFails();
    m_machine.Disk(2).OpenFails(sys::ERROR_ACCESS_DENIED);
    EXPECT_EQ(DriveNo(0).ContainsWindowsBootPartition(), 1);
    EXPECT_EQ(DriveNo(1).ContainsWindowsBootPartition(), 1);  // unknown, so not erasable
    EXPECT_EQ(DriveNo(2).ContainsWindowsBootPartition(), 0);
    for (int i : {1, 2}) {
        // Room for 26 letters and the terminator, so the call cannot fail for lack of space.
        sys::WCHAR letters[27] = {};
        unsigned long length = 0;
        EXPECT_EQ(DriveNo(i).GetDriveLetters(letters, 27, &length), 1) << i;
        // A length of 1 is the terminator alone. Had the drive taken over disk 0's C:, it would be
        // 2.
        EXPECT_EQ(length, 1u) << "drive " << i << " shows letters";
    }
    // Asked after many other calls, so the drive must have kept the error of its own failed open;
    // the thread's last error could have changed since. A disk that opened reports 0.
    EXPECT_EQ(DriveNo(2).GetOpenError(), sys::ERROR_ACCESS_DENIED);
    EXPECT_EQ(DriveNo(0).GetOpenError(), 0u);
}
