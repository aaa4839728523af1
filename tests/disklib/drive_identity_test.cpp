// Drive identity: the text getter contract, ATA words, INQUIRY fields, the
// device descriptor's strings, bus type and SCSI address.
#include <cstring>

#include "case_name.h"
#include "drive_fixture.h"
#include "sys/error.h"
#include "test_data.h"

using sys::BYTE;
using sys::DWORD;

// --- which getters apply -------------------------------------------------------------------

struct Applicability {
    // The `name` that labels the row in test output.
    const char* name;
    // The getter under test. All six share the TextGetter signature, so one test body can call any
    // of them through CallText.
    TextGetter getter;
    bool ata;  // applies to ATA drives (else to the others)
};

using zeltest::PrintTo;  // table rows print as their names

// Three getters per kind of drive. A row is checked twice, once on a drive it applies to and once
// on a drive of the other kind.
const Applicability kApplicability[] = {
    {.name = "IdeModel", .getter = &Drive::GetIdeDriveModelNo, .ata = true},
    {.name = "IdeSerial", .getter = &Drive::GetIdeDriveSerialNo, .ata = true},
    {.name = "IdeFirmware", .getter = &Drive::GetIdeDriveFirmwareRevision, .ata = true},
    {.name = "ScsiVendor", .getter = &Drive::GetScsiVendorId, .ata = false},
    {.name = "ScsiProduct", .getter = &Drive::GetScsiProductId, .ata = false},
    {.name = "ScsiRevision", .getter = &Drive::GetScsiProductRevision, .ata = false},
};

// GoogleTest builds the fixture anew for each row, so every row gets its own simulated machine and
// its own enumeration.
class ApplicabilityTest : public DriveTest, public ::testing::WithParamInterface<Applicability> {};

TEST_P(ApplicabilityTest, OnlyForItsKindOfDrive) {
    // Both disks are added before Drives(), which enumerates only once per test. The order of
    // adding fixes the indexes used below: the ATA drive is 0, the SCSI drive is 1.
    m_machine.AddDisk(u"/dev/simsda").Identify(testdata::TestDisk1000());
    m_machine.AddDisk(u"/dev/simsdb").Inquiry(testdata::ScsiDisk());
    auto drives = Drives();
    const Drive& applies = *drives[GetParam().ata ? 0 : 1];
    const Drive& other = *drives[GetParam().ata ? 1 : 0];

    // Capacity 41 leaves ample room, so the result 0 comes from the kind of drive and not from a
    // short buffer. 12345 is a marker that shows whether the getter stored a length at all.
    TextCall no = CallText(other, GetParam().getter, 41, 12345);
    EXPECT_EQ(no.result, 0);
    EXPECT_FALSE(no.wroteAnything);
    EXPECT_EQ(no.length, 12345u);  // left as it was

    TextCall yes = CallText(applies, GetParam().getter, 41);
    EXPECT_EQ(yes.result, 1);
    EXPECT_FALSE(yes.text.empty());
    // The length counts the characters without the terminating NUL.
    EXPECT_EQ(yes.length, yes.text.size());
}

INSTANTIATE_TEST_SUITE_P(Getters, ApplicabilityTest, ::testing::ValuesIn(kApplicability),
                         zeltest::CaseName());

// --- ATA texts ---------------------------------------------------------------------------

TEST_F(DriveTest, AtaTextsComeOutByteSwapped) {
    // Each 16-bit word holds two characters with the first one in its high byte. Word 0x4142 lies
    // in memory as 42 41, so copying the bytes as they lie would give "BADC" instead of "ABCD".
    sim::IdentifyData id;
    id.Word(27, 0x4142).Word(28, 0x4344);  // bytes 42 41 44 43, low byte first
    m_machine.AddDisk(u"/dev/simsda").Identify(id);
    TextCall model = CallText(First(), &Drive::GetIdeDriveModelNo, 41);
    EXPECT_EQ(model.text, "ABCD");
    EXPECT_EQ(model.length, 4u);
}

TEST_F(DriveTest, CannedAtaDiskIdentity) {
    // Only this disk gets a controller answer. The second is left without one, so that its
    // controller number shows the fallback to 0.
    m_machine.AddDisk(u"/dev/simsda").Identify(testdata::TestDisk1000()).ControllerNumber(1, 0);
    m_machine.AddDisk(u"/dev/simsdb").Identify(testdata::TestDisk20());
    auto drives = Drives();
    const Drive& big = *drives[0];
    EXPECT_EQ(CallText(big, &Drive::GetIdeDriveModelNo, 41).text, "ZEL TESTDISK 1000");
    // The ATA serial field has 20 characters, so 21 holds all of it and the terminator. In the
    // same way 41 fits the 40-character model.
    EXPECT_EQ(CallText(big, &Drive::GetIdeDriveSerialNo, 21).text, "ZT0000000001");
    EXPECT_EQ(CallText(big, &Drive::GetIdeDriveFirmwareRevision, 41).text, "ZT1.00");
    EXPECT_EQ(big.GetIdeSupports48BitAddressing(), 1);
    EXPECT_EQ(big.GetIdeSupportsSecurity(), 1);
    // The getters return minutes, twice the stored count: 10 fits a stored 5 and 16 a stored 8.
    // EraseTimeTest pins the doubling.
    EXPECT_EQ(big.GetIdeSecurityEraseUnitTime(), 10);
    EXPECT_EQ(big.GetIdeEnhancedSecurityEraseUnitTime(), 16);
    EXPECT_EQ(big.GetIdeControllerNumber(), 1u);
    EXPECT_EQ(big.GetIdeDiskNumber(), 0u);

    const Drive& small = *drives[1];
    TextCall serial = CallText(small, &Drive::GetIdeDriveSerialNo, 21);
    EXPECT_EQ(serial.text, "ZT20-0042");  // leading blanks gone
    EXPECT_EQ(serial.length, 9u);
    EXPECT_EQ(small.GetIdeSupports48BitAddressing(), 0);
    EXPECT_EQ(small.GetIdeSupportsSecurity(), 0);
    EXPECT_EQ(small.GetIdeControllerNumber(), 0u);  // the request failed
}

struct TrimCase {
    const char* name;
    const char* model;  // the 40-character field before blank padding
    // Bytes offered to the getter, with the terminator counted in.
    DWORD capacity;
    int result;
    // Characters before the terminator. CallText starts the length at 0xDEAD, so an expected 0
    // also proves that the getter stored it.
    unsigned long length;
    const char* text;
};

// The rows pin an order of steps: cut the field to the capacity, drop the outer blanks, cut again
// if no room is left for the NUL, and drop a blank which that cut leaves at the end. "  ABC" at 4
// becomes "  AB", then "AB", which fits. "AB CDEFG" at 4 becomes "AB C", then "AB " to make room,
// then "AB". Cutting to capacity minus one at the start would turn the first example into "A".
const TrimCase kTrimCases[] = {
    {.name = "Capacity41",
     .model = "  ABC",
     .capacity = 41,
     .result = 1,
     .length = 3,
     .text = "ABC"},
    {.name = "Capacity5", .model = "  ABC", .capacity = 5, .result = 1, .length = 3, .text = "ABC"},
    // The span is cut to the capacity before blanks go: two blanks and AB.
    {.name = "Capacity4", .model = "  ABC", .capacity = 4, .result = 1, .length = 2, .text = "AB"},
    {.name = "Capacity2", .model = "  ABC", .capacity = 2, .result = 1, .length = 0, .text = ""},
    {.name = "Capacity0", .model = "  ABC", .capacity = 0, .result = 0, .length = 0, .text = ""},
    {.name = "InnerBlanksStay",
     .model = " A B  C ",
     .capacity = 41,
     .result = 1,
     .length = 6,
     .text = "A B  C"},
    {.name = "AllBlank", .model = "", .capacity = 41, .result = 1, .length = 0, .text = ""},
    // A text that would fill the whole capacity is cut so its terminator fits.
    {.name = "FillsCapacity",
     .model = "ABCDEFGH",
     .capacity = 4,
     .result = 1,
     .length = 3,
     .text = "ABC"},
    {.name = "CutLeavesBlank",
     .model = "AB CDEFG",
     .capacity = 4,
     .result = 1,
     .length = 2,
     .text = "AB"},
    {.name = "CapacityOne",
     .model = "ABCDEFGH",
     .capacity = 1,
     .result = 1,
     .length = 0,
     .text = ""},
    {.name = "FullFortyCharacters",
     .model = "0123456789012345678901234567890123456789",
     .capacity = 41,
     .result = 1,
     .length = 40,
     .text = "0123456789012345678901234567890123456789"},
    {.name = "FortyCharactersCapacity40",
     .model = "0123456789012345678901234567890123456789",
     .capacity = 40,
     .result = 1,
     .length = 39,
     .text = "012345678901234567890123456789012345678"},
};

class TrimTest : public DriveTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(TrimTest, ModelText) {
    const TrimCase& c = GetParam();
    // The model is set before First() enumerates the machine.
    m_machine.AddDisk(u"/dev/simsda").Identify(sim::IdentifyData().Model(c.model));
    TextCall call = CallText(First(), &Drive::GetIdeDriveModelNo, c.capacity);
    EXPECT_EQ(call.result, c.result);
    EXPECT_EQ(call.length, c.length);
    EXPECT_EQ(call.text, c.text);
    // CallText puts 16 guard bytes behind the capacity. For capacity 0 they are the whole buffer,
    // so a single stray NUL would show here.
    EXPECT_FALSE(call.overran);
    if (c.capacity == 0) {
        EXPECT_FALSE(call.wroteAnything);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimTest, ::testing::ValuesIn(kTrimCases), zeltest::CaseName());

// A field that is present but blank succeeds with length 0, unlike a missing descriptor string,
// which is counted as 1 (see MissingStringTest).
TEST_F(DriveTest, AllBlankSerialIsEmpty) {
    m_machine.AddDisk(u"/dev/simsda").Identify(sim::IdentifyData().Serial(""));
    TextCall serial = CallText(First(), &Drive::GetIdeDriveSerialNo, 21);
    EXPECT_EQ(serial.result, 1);
    EXPECT_EQ(serial.length, 0u);
    EXPECT_EQ(serial.text, "");
}

TEST_F(DriveTest, FailedIdentifyGivesEmptyIdentity) {
    m_machine.AddDisk(u"/dev/simsda").IdentifyFails(sys::ERROR_IO_DEVICE);
    const Drive& drive = First();
    // The drive still counts as ATA although its identify data could not be read. That is why the
    // getters below return 1 with an empty text and not 0, their answer for the wrong kind of
    // drive.
    EXPECT_EQ(drive.IsAta(), 1);
    for (TextGetter g : {&Drive::GetIdeDriveModelNo, &Drive::GetIdeDriveSerialNo,
                         &Drive::GetIdeDriveFirmwareRevision}) {
        TextCall call = CallText(drive, g, 41);
        EXPECT_EQ(call.result, 1);
        EXPECT_EQ(call.length, 0u);
        EXPECT_EQ(call.text, "");
    }
    EXPECT_EQ(drive.GetIdeSupports48BitAddressing(), 0);
    EXPECT_EQ(drive.GetIdeSecurityEraseUnitTime(), 0);
}

struct EraseTimeCase {
    const char* name;
    // The raw IDENTIFY word, in units of two minutes.
    sys::WORD word;
    // The low 16 bits of twice the word.
    std::uint16_t minutes;
};

// The doubling wraps at 16 bits: 0x8001 * 2 = 0x10002, which keeps 0x0002, and 0xFFFF * 2 =
// 0x1FFFE, which keeps 0xFFFE.
const EraseTimeCase kEraseTimes[] = {
    {.name = "FiveUnits", .word = 0x0005, .minutes = 10},
    {.name = "HighBitDroppedByTheDoubling", .word = 0x8001, .minutes = 2},
    {.name = "AllOnes", .word = 0xFFFF, .minutes = 0xFFFE},
    {.name = "Zero", .word = 0, .minutes = 0},
};

class EraseTimeTest : public DriveTest, public ::testing::WithParamInterface<EraseTimeCase> {};

TEST_P(EraseTimeTest, TwoMinuteUnits) {
    // The same word goes into the normal and the enhanced erase time, so one expected value serves
    // both getters.
    m_machine.AddDisk(u"/dev/simsda")
        .Identify(sim::IdentifyData().Security(true, GetParam().word, GetParam().word));
    EXPECT_EQ(First().GetIdeSecurityEraseUnitTime(), GetParam().minutes);
    EXPECT_EQ(First().GetIdeEnhancedSecurityEraseUnitTime(), GetParam().minutes);
}

INSTANTIATE_TEST_SUITE_P(Cases, EraseTimeTest, ::testing::ValuesIn(kEraseTimes),
                         zeltest::CaseName());

// --- INQUIRY texts -----------------------------------------------------------------------

TEST_F(DriveTest, InquiryTexts) {
    // INQUIRY fields are 8 characters for the vendor, 16 for the product and 4 for the revision,
    // so a capacity of 17 never cuts any of them.
    m_machine.AddDisk(u"/dev/simsda").Inquiry(testdata::ScsiDisk());
    m_machine.AddDisk(u"/dev/simsdb")
        .Inquiry(sim::InquiryData().Vendor("ABCDEFGH").Product(" A  B   ").Revision("1"));
    auto drives = Drives();
    EXPECT_EQ(CallText(*drives[0], &Drive::GetScsiVendorId, 17).text, "ZEL");
    EXPECT_EQ(CallText(*drives[0], &Drive::GetScsiProductId, 17).text, "SIM SCSI DISK");
    EXPECT_EQ(CallText(*drives[0], &Drive::GetScsiProductRevision, 17).text, "1.0");

    TextCall product = CallText(*drives[1], &Drive::GetScsiProductId, 17);
    EXPECT_EQ(product.text, "A  B");  // trailing blanks gone, inner ones kept
    EXPECT_EQ(product.length, 4u);
    // Nine bytes are the exact fit for eight characters and the NUL. One byte less, below, costs
    // the last character.
    EXPECT_EQ(CallText(*drives[1], &Drive::GetScsiVendorId, 9).text, "ABCDEFGH");
    TextCall cut = CallText(*drives[1], &Drive::GetScsiVendorId, 8);
    EXPECT_EQ(cut.text, "ABCDEFG");  // room kept for the terminator
    EXPECT_FALSE(cut.overran);
    EXPECT_EQ(CallText(*drives[1], &Drive::GetScsiProductRevision, 17).text, "1");
}

// As with a failed identify, the getter still applies and succeeds with an empty text.
TEST_F(DriveTest, FailedInquiryGivesEmptyTexts) {
    m_machine.AddDisk(u"/dev/simsda").InquiryFails(sys::ERROR_SEM_TIMEOUT);
    TextCall vendor = CallText(First(), &Drive::GetScsiVendorId, 17);
    EXPECT_EQ(vendor.result, 1);
    EXPECT_EQ(vendor.text, "");
}

// --- device descriptor strings ---------------------------------------------------------------

TEST_F(DriveTest, DescriptorStrings) {
    // Blanks stand on either side of the texts and inside the product, to show that only the outer
    // ones are dropped.
    sim::DescriptorSpec spec;
    spec.vendor = "  ZEL  ";
    spec.product = "SIM  DISK ";
    spec.revision = "0001";
    spec.serial = "   S3R1AL";
    m_machine.AddDisk(u"/dev/simsda").Descriptor(spec);
    const Drive& drive = First();
    EXPECT_EQ(CallText(drive, &Drive::GetVendorId, 17).text, "ZEL");
    EXPECT_EQ(CallText(drive, &Drive::GetProductId, 17).text, "SIM  DISK");
    EXPECT_EQ(CallText(drive, &Drive::GetProductRevision, 17).text, "0001");
    TextCall serial = CallText(drive, &Drive::GetSerialNumber, 17);
    EXPECT_EQ(serial.text, "S3R1AL");
    EXPECT_EQ(serial.length, 6u);
    // Cut to the capacity before the blanks go, as every text getter does.
    EXPECT_EQ(CallText(drive, &Drive::GetSerialNumber, 6).text, "S3R");
}

struct MissingCase {
    const char* name;
    // Shapes the disk before it is enumerated. The lambdas in the table capture nothing, so they
    // convert to this plain function pointer.
    void (*setup)(sim::SimDisk&);
    TextGetter getter;
};

// A descriptor whose only text is the vendor "ZEL", at bytes 40 to 43 with its NUL, and whose
// serial offset is free to choose. Offset 40 points at that text and 44 is the first byte after
// it.
sim::DescriptorSpec SerialAt(DWORD offset) {
    sim::DescriptorSpec spec;
    spec.vendor = "ZEL";
    spec.serialOffset = offset;
    return spec;
}

// Each row takes the string away in another way: by its offset, by a failed query, by the reported
// size or by a failed open. The failure rows start from SerialAt(40), where both the vendor and
// the serial offset lead to "ZEL", so an empty text there can only come from the failure.
const MissingCase kMissing[] = {
    {.name = "SerialOffsetZero",
     .setup = [](sim::SimDisk& d) { d.Descriptor(SerialAt(0)); },
     .getter = &Drive::GetSerialNumber},
    {.name = "SerialOffsetAllOnes",
     .setup = [](sim::SimDisk& d) { d.Descriptor(SerialAt(0xFFFFFFFF)); },
     .getter = &Drive::GetSerialNumber},
    {.name = "SerialOffsetAtTheEnd",
     .setup = [](sim::SimDisk& d) { d.Descriptor(SerialAt(44)); },  // 40 fixed + "ZEL\0"
     .getter = &Drive::GetSerialNumber},
    {.name = "SerialOffsetPastTheEnd",
     .setup = [](sim::SimDisk& d) { d.Descriptor(SerialAt(0x7FFFFFF0)); },
     .getter = &Drive::GetSerialNumber},
    {.name = "VendorOffsetZero",
     .setup = [](sim::SimDisk& d) { d.Descriptor(sim::DescriptorSpec{}); },
     .getter = &Drive::GetVendorId},
    {.name = "ProductOffsetAllOnesIsPastTheEnd",
     .setup =
         [](sim::SimDisk& d) {
             sim::DescriptorSpec spec;
             // Adding even 1 to this offset wraps to 0 in 32 bits, so a bounds check that adds to
             // the offset before comparing could let it through.
             spec.productOffset = 0xFFFFFFFF;
             d.Descriptor(spec);
         },
     .getter = &Drive::GetProductId},
    {.name = "DescriptorQueriesFail",
     .setup = [](sim::SimDisk& d) { d.Descriptor(SerialAt(40)).DescriptorFails(); },
     .getter = &Drive::GetVendorId},
    {.name = "SecondQueryFails",
     .setup = [](sim::SimDisk& d) { d.Descriptor(SerialAt(40)).DescriptorBodyFails(); },
     .getter = &Drive::GetVendorId},
    {.name = "HeaderSmallerThanFixedFields",
     .setup =
         [](sim::SimDisk& d) {
             sim::DescriptorSpec spec = SerialAt(40);
             // Four bytes end before the offset fields, the vendor's being at byte 12, so no
             // string can be located.
             spec.reportedSize = 4;
             d.Descriptor(spec);
         },
     .getter = &Drive::GetVendorId},
    {.name = "HeaderOfAbsurdSize",
     .setup =
         [](sim::SimDisk& d) {
             sim::DescriptorSpec spec = SerialAt(40);
             // Close to the 32-bit limit: adding 16 or more to this size wraps around in a DWORD.
             spec.reportedSize = 0xFFFFFFF0;
             d.Descriptor(spec);
         },
     .getter = &Drive::GetVendorId},
    {.name = "DriveNotOpened",
     .setup = [](sim::SimDisk& d) { d.Descriptor(SerialAt(40)).OpenFails(); },
     .getter = &Drive::GetSerialNumber},
};

class MissingStringTest : public DriveTest, public ::testing::WithParamInterface<MissingCase> {};

// A missing string still succeeds, but its length is 1 because the lone NUL is counted. Callers
// therefore can't take length 0 as the only sign of an empty text.
TEST_P(MissingStringTest, EmptyTextCountedAsOne) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda");
    GetParam().setup(disk);
    // First() throws when nothing was enumerated, so each row also shows that the fault does not
    // keep the drive out of the enumeration.
    const Drive& drive = First();
    TextCall call = CallText(drive, GetParam().getter, 17);
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(call.length, 1u);
    EXPECT_EQ(call.text, "");
    EXPECT_TRUE(call.wroteAnything);  // the lone NUL

    // With no room the call fails but still reports the length 1. The ATA getters report 0 in that
    // case (row Capacity0 of kTrimCases).
    TextCall none = CallText(drive, GetParam().getter, 0);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.length, 1u);
    EXPECT_FALSE(none.overran);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingStringTest, ::testing::ValuesIn(kMissing),
                         zeltest::CaseName());

TEST_F(DriveTest, DescriptorStringIsNeverReadPastItsEnd) {
    // Fixed fields, then a vendor string that runs to the end of the reported size without a
    // terminator; the device sends more bytes than it reported.
    std::vector<BYTE> raw(40, 0);
    const DWORD vendorOffset = 40;
    // Bytes 12 to 15 of the descriptor hold the vendor offset.
    std::memcpy(raw.data() + 12, &vendorOffset, 4);
    for (char c : std::string("ZELVENDORXYZ"))
        raw.push_back(static_cast<BYTE>(c));
    // The text starts at 40 and the reported size ends at 46, which leaves six of the twelve
    // characters: "ZELVEN". Capacity 17 would hold them all, so the cut comes from the reported
    // size alone.
    m_machine.AddDisk(u"/dev/simsda").DescriptorRaw(raw, 46);  // the header says 46 bytes
    TextCall vendor = CallText(First(), &Drive::GetVendorId, 17);
    EXPECT_EQ(vendor.text, "ZELVEN");
    EXPECT_EQ(vendor.length, 6u);
    EXPECT_EQ(vendor.result, 1);
}

TEST_F(DriveTest, DescriptorAnsweredShorterThanReported) {
    // The header promises 200 bytes, the device sends 44: what it did not send reads as empty.
    std::vector<BYTE> raw(44, 0);
    // Offset 150 lies inside the 200 reported bytes but behind the 44 sent, so a check against the
    // reported size accepts it. The text is empty only if the unsent part reads as zeros and not
    // as leftover memory.
    const DWORD productOffset = 150;
    std::memcpy(raw.data() + 16, &productOffset, 4);
    m_machine.AddDisk(u"/dev/simsda").DescriptorRaw(raw, 200);
    TextCall product = CallText(First(), &Drive::GetProductId, 17);
    EXPECT_EQ(product.result, 1);
    // Length 0, not 1: the string counts as present but empty, because its offset is within the
    // reported size.
    EXPECT_EQ(product.length, 0u);
    EXPECT_EQ(product.text, "");
}

// --- bus type, SCSI address ----------------------------------------------------------------

struct BusCase {
    const char* name;
    void (*setup)(sim::SimDisk&);
    sys::STORAGE_BUS_TYPE expected;
};

// The setups use raw numbers and the expectations use the enumerators, so the rows also tie the
// two together. QueryFails sets a USB bus first, so BusTypeUnknown there comes from the failed
// query.
const BusCase kBusCases[] = {
    {.name = "Usb", .setup = [](sim::SimDisk& d) { d.BusType(7); }, .expected = sys::BusTypeUsb},
    {.name = "Ata", .setup = [](sim::SimDisk& d) { d.BusType(3); }, .expected = sys::BusTypeAta},
    {.name = "Nvme", .setup = [](sim::SimDisk& d) { d.BusType(17); }, .expected = sys::BusTypeNvme},
    {.name = "QueryFails",
     .setup = [](sim::SimDisk& d) { d.BusType(7).AdapterQueryFails(); },
     .expected = sys::BusTypeUnknown},
};

class BusTypeTest : public DriveTest, public ::testing::WithParamInterface<BusCase> {};

TEST_P(BusTypeTest, FromTheAdapterDescriptor) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda");
    GetParam().setup(disk);
    EXPECT_EQ(First().GetBusType(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BusTypeTest, ::testing::ValuesIn(kBusCases), zeltest::CaseName());

TEST_F(DriveTest, ScsiAddressForEveryKindOfDrive) {
    m_machine.AddDisk(u"/dev/simsda").Identify(testdata::TestDisk1000()).ScsiAddress(2, 0, 1, 0);
    // Four different values in the order port, bus, target, unit, so two swapped fields would
    // show.
    m_machine.AddDisk(u"/dev/simsdb").ScsiAddress(4, 3, 2, 1);
    m_machine.AddDisk(u"/dev/simsdc").ScsiAddressFails();
    auto drives = Drives();
    EXPECT_EQ(drives[0]->GetScsiPort(), 2);
    EXPECT_EQ(drives[0]->GetScsiTargetId(), 1);
    EXPECT_EQ(drives[1]->GetScsiPort(), 4);
    EXPECT_EQ(drives[1]->GetScsiBusId(), 3);
    EXPECT_EQ(drives[1]->GetScsiTargetId(), 2);
    EXPECT_EQ(drives[1]->GetScsiLogicalUnitId(), 1);
    // The OR is 0 only if all four parts are 0, the fallback after a failed request.
    EXPECT_EQ(drives[2]->GetScsiPort() | drives[2]->GetScsiBusId() | drives[2]->GetScsiTargetId() |
                  drives[2]->GetScsiLogicalUnitId(),
              0);
}

TEST_F(DriveTest, ControllerNumberOnlyForAtaDrives) {
    // Both numbers are nonzero, so the zeros expected below can't have come from the disk's
    // answer.
    m_machine.AddDisk(u"/dev/simsda").ControllerNumber(3, 1);  // answered, but not an ATA drive
    EXPECT_EQ(First().GetIdeControllerNumber(), 0u);
    EXPECT_EQ(First().GetIdeDiskNumber(), 0u);
    // Taken after the getters ran, so the count covers the enumeration and both calls: the request
    // is not even sent to a drive of another kind.
    auto requests = m_machine.Disk(0).Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), sys::IOCTL_DISK_CONTROLLER_NUMBER), 0);
}
