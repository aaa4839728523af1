// Adapter: the description in the platform's byte protocol.
#include "case_name.h"
#include "drive_fixture.h"
#include "sys/error.h"

namespace {

class AdapterTest : public DriveTest {
  protected:
    // The set starts without any device; the adapters under test are opened into it by instance
    // number. The tests keep their Adapter objects as locals, so these are gone before the
    // destructor destroys the set.
    AdapterTest() : m_set(sys::SetupDiCreateDeviceInfoList(nullptr, nullptr)) {}
    ~AdapterTest() override { sys::SetupDiDestroyDeviceInfoList(m_set); }
    void* m_set;
};

}  // namespace

TEST_F(AdapterTest, SizeQueryThenDescription) {
    m_machine.AddAdapter(0x21).Description(u"ZEL SATA Controller");   // 19 characters
    m_machine.AddAdapter(0x22).Description(u"ZEL SATA Controller2");  // 20 characters
    Adapter adapter(m_set, 0x22);
    unsigned long required = 0;
    adapter.GetDescription(nullptr, 0, &required);
    // The size is in bytes and includes the terminator: (20 + 1) * 2 = 42. The neighbour with 19
    // characters would give 40, so an answer for the wrong adapter shows.
    EXPECT_EQ(required, 42u);

    std::vector<sys::WCHAR> buffer(32, u'#');
    unsigned long again = 0;
    // A buffer that is too small stays untouched, without a cut-off text in it, and the call still
    // reports the full 42 bytes.
    adapter.GetDescription(buffer.data(), 40, &again);  // two bytes short
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(again, 42u);
    adapter.GetDescription(buffer.data(), 42, &again);
    EXPECT_EQ(std::u16string(buffer.data()), u"ZEL SATA Controller2");
    // The text fills elements 0 to 19 and the terminator element 20, so element 21 is the first
    // one past the 42 bytes allowed.
    EXPECT_EQ(buffer[21], u'#');
}

struct Unreadable {
    const char* name;
    sys::DEVINST instance;
    void (*setup)(sim::SimMachine&);
};

using zeltest::PrintTo;  // table rows print as their names

// The first two rows name an instance that the machine does not have; the other three have the
// adapter, but its description is absent or one of the queries fails. The caller sees the same
// result in all five.
const Unreadable kUnreadable[] = {
    {.name = "InstanceZero", .instance = 0, .setup = [](sim::SimMachine&) {}},
    {.name = "UnknownInstance", .instance = 0x99, .setup = [](sim::SimMachine&) {}},
    {.name = "NoDescription",
     .instance = 0x30,
     .setup = [](sim::SimMachine& m) { m.AddAdapter(0x30); }},
    {.name = "DescriptionFails",
     .instance = 0x30,
     .setup = [](sim::SimMachine& m) { m.AddAdapter(0x30).Description(u"X").DescriptionFails(); }},
    {.name = "IdentifierFails",
     .instance = 0x30,
     .setup = [](sim::SimMachine& m) { m.AddAdapter(0x30).Description(u"X").IdFails(); }},
};

class UnreadableTest : public AdapterTest, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableTest, LeavesRequiredSizeAndBufferAlone) {
    GetParam().setup(m_machine);
    Adapter adapter(m_set, GetParam().instance);
    unsigned long required = 0;
    adapter.GetDescription(nullptr, 0, &required);
    EXPECT_EQ(required, 0u);
    sys::WCHAR buffer[8] = {u'#'};
    required = 16;
    // The 16 bytes offered are ample for the text "X", which needs 4 with its terminator, so a
    // lack of room cannot be why the buffer stays as it was.
    adapter.GetDescription(buffer, sizeof buffer, &required);
    EXPECT_EQ(buffer[0], u'#');
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableTest, ::testing::ValuesIn(kUnreadable),
                         zeltest::CaseName());

TEST_F(AdapterTest, OneAdapterPerParentFromTheDiskSet) {
    // As the disk list does it: parents of the enumerated drives, opened into the drives' set.
    m_machine.AddAdapter(0x40).Description(u"ZEL NVMe");
    m_machine.AddAdapter(0x41).Description(u"ZEL USB");
    m_machine.AddDisk(u"/dev/simnvme0n1").Parent(0x40);
    m_machine.AddDisk(u"/dev/simsda").Parent(0x41);
    m_machine.AddDisk(u"/dev/simsdb").Parent(0x41);
    void* set = Drive::GetDeviceInfoSet();
    std::vector<std::u16string> texts;
    // The number of disks is not asked for: GetDrive returns null past the last index, and that
    // ends the loop.
    for (std::uint32_t i = 0;; ++i) {
        std::unique_ptr<Drive> d(Drive::GetDrive(set, i));
        if (!d)
            break;
        Adapter adapter(set, d->GetDeviceParentInstance());
        unsigned long required = 0;
        adapter.GetDescription(nullptr, 0, &required);
        // Bytes become elements, plus one spare zero: "ZEL NVMe" needs 18 bytes and gets 10
        // elements. With a required size of 0 the vector still holds one zero, so the string built
        // from it is empty and not read out of bounds.
        std::vector<sys::WCHAR> buffer(required / 2 + 1, 0);
        adapter.GetDescription(buffer.data(), static_cast<sys::DWORD>(required), &required);
        texts.emplace_back(buffer.data());
    }
    // The set is destroyed after the loop, when the drives and adapters that used it have gone out
    // of scope.
    sys::SetupDiDestroyDeviceInfoList(set);
    // An Adapter is built per drive, so the controller shared by two disks appears twice, in disk
    // order.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"ZEL NVMe", u"ZEL USB", u"ZEL USB"}));
}
