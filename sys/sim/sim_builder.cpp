// Building and inspecting the simulated machine.
#include <cstring>
#include <stdexcept>

#include "sim_firmware.h"
#include "sim_state.h"

namespace sim {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Marked noreturn so that a function may end in a call to it with no return after it, as
// Disk(devicePath) does. Callers usually hold the machine's lock when it throws, and unwinding
// releases it.
[[noreturn]] void Invalid(const std::string& what) {
    throw std::invalid_argument(what);
}

bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// \\?\Volume{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\ : 49 characters.
bool IsVolumeGuidName(std::u16string_view name) {
    constexpr std::u16string_view kPrefix = u"\\\\?\\Volume{";
    // The length is tested first so that the fixed positions below exist: 11 characters of prefix,
    // 36 of GUID and the closing two make 49.
    if (name.size() != 49 || name.substr(0, kPrefix.size()) != kPrefix)
        return false;
    std::u16string_view guid = name.substr(kPrefix.size(), 36);
    for (std::size_t i = 0; i < guid.size(); ++i) {
        // Dashes split the GUID into groups of 8, 4, 4, 4 and 12 digits, so they sit at 8, 13, 18
        // and 23. Every other position must be a hex digit of either case.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? guid[i] != u'-' : !IsHex(guid[i]))
            return false;
    }
    return name.substr(47) == u"}\\";
}

// Fills the string from its right end, one hex digit per four bits. Hex(0x2a, 4) gives "002a": the
// width is fixed, zeros pad the left, and higher digits that don't fit are dropped.
std::u16string Hex(std::uint64_t v, int digits) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string s(static_cast<std::size_t>(digits), u'0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
    return s;
}

bool IsPowerOfTwo(DWORD v) {
    // A power of two has one bit set, so clearing its lowest set bit leaves nothing: 512 & 511 is
    // 0, but 513 & 512 is 512. Zero would pass that test too and is ruled out first.
    return v && !(v & (v - 1));
}

// Compares in sectors, dividing the file size instead of multiplying the count, so a huge count
// can't overflow. A file of 1048576 bytes at 512 holds 2048 sectors: a count of 2048 or fewer
// passes, 2049 throws. bytesPerSector must not be zero.
void CheckImageFits(std::uint64_t count, DWORD bytesPerSector, std::uint64_t fileSize) {
    if (fileSize % bytesPerSector)
        Invalid("image file size is not a whole number of sectors");
    if (count > fileSize / bytesPerSector)
        Invalid("image file holds fewer sectors than the disk");
}

}  // namespace

// --- SimAdapter ------------------------------------------------------------------------

SimAdapter& SimAdapter::InstanceId(std::u16string id) {
    Lock lock(m_impl->mutex);
    if (id.empty())
        Invalid("adapter instance id must not be empty");
    // The adapter's own entry is skipped, so setting the id it already has is no error.
    for (const AdapterState& a : m_impl->adapters)
        if (a.id == id && a.instance != m_instance)
            Invalid("adapter instance id already used");
    // FindAdapter's result is used unchecked, here and in the setters below, because AddAdapter
    // and Adapter give out handles only for instances that are in the list.
    m_impl->FindAdapter(m_instance)->id = std::move(id);
    return *this;
}

SimAdapter& SimAdapter::Description(std::u16string text) {
    Lock lock(m_impl->mutex);
    AdapterState* a = m_impl->FindAdapter(m_instance);
    a->description = std::move(text);
    // Setting an answer cancels a failure set earlier, so the last call wins. DescriptionFails
    // does not work the other way round: it leaves the stored text in place.
    a->descriptionFails.reset();
    return *this;
}

SimAdapter& SimAdapter::DescriptionFails(DWORD error) {
    Lock lock(m_impl->mutex);
    if (!error)
        Invalid("a failure needs a non-zero error code");
    m_impl->FindAdapter(m_instance)->descriptionFails = error;
    return *this;
}

SimAdapter& SimAdapter::IdFails(sys::CONFIGRET result) {
    Lock lock(m_impl->mutex);
    if (result == sys::CR_SUCCESS)
        Invalid("a failure needs a non-success result");
    m_impl->FindAdapter(m_instance)->idFails = result;
    return *this;
}

// --- SimDisk ---------------------------------------------------------------------------

namespace {
// Returns the code so that it can wrap the value being assigned. Zero means success in Windows
// error codes, so it can't stand for a failure, and passing it is no way to remove one.
DWORD NonZero(DWORD error) {
    if (!error)
        Invalid("a failure needs a non-zero error code");
    return error;
}
}  // namespace

// Must be the first statement of a SimDisk method. It is not wrapped in a block because the lock
// has to last until the method returns and d has to stay in scope. The disk is looked up by index
// on each call, so a handle survives growth of the disk list. The mutex is not recursive: a method
// that has used this must not call another one that locks.
#define SIM_DISK              \
    Lock lock(m_impl->mutex); \
    DiskState& d = m_impl->disks[m_index]

SimDisk& SimDisk::Parent(sys::DEVINST parent) {
    SIM_DISK;
    // Parent 0 is accepted and means no parent. Any other value must name an adapter that exists
    // already, so AddAdapter has to come before this call.
    if (parent != 0 && !m_impl->FindAdapter(parent))
        Invalid("parent instance is not an adapter added before");
    d.parent = parent;
    d.parentFails.reset();
    return *this;
}

SimDisk& SimDisk::ParentFails(sys::CONFIGRET result) {
    SIM_DISK;
    if (result == sys::CR_SUCCESS)
        Invalid("a failure needs a non-success result");
    d.parentFails = result;
    return *this;
}

SimDisk& SimDisk::Instance(sys::DEVINST instance) {
    SIM_DISK;
    if (instance == 0)
        Invalid("device instance 0 means no device");
    // A disk may be given the number it already has; only a different number is checked against
    // those in use.
    if (instance != d.instance && m_impl->InstanceTaken(instance))
        Invalid("device instance already used");
    d.instance = instance;
    return *this;
}

SimDisk& SimDisk::DetailFails(DWORD error) {
    SIM_DISK;
    d.detailFails = NonZero(error);
    return *this;
}

SimDisk& SimDisk::OpenFails(DWORD error) {
    SIM_DISK;
    d.openFails = NonZero(error);
    return *this;
}

SimDisk& SimDisk::InUse(bool inUse) {
    SIM_DISK;
    d.inUse = inUse;
    return *this;
}

SimDisk& SimDisk::Sectors(std::uint64_t count, DWORD bytesPerSector) {
    SIM_DISK;
    // This check comes first because the divisions below rely on a sector size that is a non-zero
    // power of two.
    if (!IsPowerOfTwo(bytesPerSector) || bytesPerSector < 512 || bytesPerSector > 65536)
        Invalid("sector size must be a power of two from 512 to 65536");
    // Dividing 2^63 avoids overflow in count * bytesPerSector and is exact for a power of two.
    // With 512-byte sectors the largest count is 2^54.
    if (count > (std::uint64_t{1} << 63) / bytesPerSector)
        Invalid("disk size beyond 2^63 bytes");
    // The disk may be smaller than its image file, but not larger.
    if (d.image)
        CheckImageFits(count, bytesPerSector, d.imageBytes);
    // Stored sectors are whole buffers of the old size, and SectorBytes hands them back as they
    // are, so the sector size is frozen once there is content in memory. The count may still
    // change.
    if (bytesPerSector != d.bytesPerSector && !d.sparse.empty())
        Invalid("sector size changed after content was stored");
    // The disk can't shrink below a limit its firmware model already reports: with hpaCurrent at
    // 1000, a count of 900 is refused. All checks come before the two assignments, so a rejected
    // call changes nothing.
    if ((d.hpaCurrent && *d.hpaCurrent > count) || (d.dcoNative && *d.dcoNative > count))
        Invalid("fewer sectors than the Host Protected Area or overlay leaves addressable");
    d.sectorCount = count;
    d.bytesPerSector = bytesPerSector;
    return *this;
}

// The disk's length is taken from the file, using the sector size in force at the time. For a
// sector size other than the current one, call Sectors first; a later Sectors call can lower the
// count. Content already put in memory by Fill blocks the call, since a disk keeps its sectors in
// one place or the other.
SimDisk& SimDisk::Image(const std::filesystem::path& file) {
    SIM_DISK;
    if (!d.sparse.empty())
        Invalid("image given after content was stored in memory");
    // The file is opened into a local and stored only after every check has passed, so a failure
    // leaves the disk with the image it had.
    auto image = std::make_shared<sys::hostfile::HostFile>();
    sys::hostfile::Mode mode;
    // Write access is needed because Fill writes straight into the file.
    mode.write = true;
    if (const std::uint32_t error = image->Open(file, mode))
        Invalid("cannot open image " + file.string() + " (system error " + std::to_string(error) +
                ")");
    std::uint64_t size = 0;
    if (image->Size(&size) != 0)
        Invalid("cannot learn the size of image " + file.string());
    // With 4096-byte sectors a file of 6144 bytes would end in the middle of its second sector, so
    // it is refused.
    if (size % d.bytesPerSector)
        Invalid("image file size is not a whole number of sectors");
    d.image = std::move(image);
    d.imageBytes = size;
    d.sectorCount = size / d.bytesPerSector;
    return *this;
}

// Puts content on the disk directly. It adds nothing to the list behind WrittenSectors and
// WriteCount, so preparing a disk does not show up as writes, and it does not look at readOnly or
// at the write faults.
SimDisk& SimDisk::Fill(std::uint64_t sector, const std::vector<BYTE>& bytes) {
    SIM_DISK;
    if (sector >= d.sectorCount)
        Invalid("sector beyond the disk's end");
    if (bytes.size() != d.bytesPerSector)
        Invalid("content must be one sector long");
    if (d.image) {
        std::size_t done = 0;
        // A transfer that reports success but moves fewer bytes counts as a failure too.
        if (d.image->WriteAt(sector * d.bytesPerSector, bytes.data(), bytes.size(), &done) != 0 ||
            done != bytes.size())
            Invalid("cannot write the image");
    } else {
        d.sparse[sector] = bytes;
    }
    return *this;
}

SimDisk& SimDisk::BusType(BYTE busType) {
    SIM_DISK;
    if (busType > sys::BusTypeNvme)
        Invalid("unknown bus type");
    // Naming a bus type makes the adapter query succeed again after AdapterQueryFails. The bus
    // type inside a DescriptorSpec is a separate value and is not touched.
    d.busType = busType;
    d.adapterFails.reset();
    return *this;
}

SimDisk& SimDisk::AdapterQueryFails(DWORD error) {
    SIM_DISK;
    d.adapterFails = NonZero(error);
    return *this;
}

SimDisk& SimDisk::Descriptor(const DescriptorSpec& spec) {
    SIM_DISK;
    auto both = [](const std::optional<std::string>& s, const std::optional<DWORD>& o) {
        return s.has_value() && o.has_value();
    };
    // A field's offset either follows from its string or is given raw. With both there would be
    // two sources for one value.
    if (both(spec.vendor, spec.vendorOffset) || both(spec.product, spec.productOffset) ||
        both(spec.revision, spec.revisionOffset) || both(spec.serial, spec.serialOffset))
        Invalid("a descriptor field has both a string and a raw offset");
    // Descriptor strings end at their first NUL, so one inside the text would cut it short for
    // whoever reads it.
    for (const auto* s : {&spec.vendor, &spec.product, &spec.revision, &spec.serial})
        if (*s && (*s)->find('\0') != std::string::npos)
            Invalid("descriptor string holds a NUL");
    if (spec.busType && *spec.busType > sys::BusTypeNvme)
        Invalid("unknown bus type");
    // The built descriptor and the raw one exclude each other: each setter drops the other's
    // content and both kinds of failure. The two failure setters leave the content stored.
    d.descriptorSpec = spec;
    d.descriptorRaw.reset();
    d.descriptorRawSize.reset();
    d.descriptorFails.reset();
    d.descriptorBodyFails.reset();
    return *this;
}

// The bytes and the reported size are stored without any check, so a malformed or inconsistent
// block can be given on purpose.
SimDisk& SimDisk::DescriptorRaw(std::vector<BYTE> bytes, std::optional<DWORD> reportedSize) {
    SIM_DISK;
    d.descriptorRaw = std::move(bytes);
    d.descriptorRawSize = reportedSize;
    d.descriptorSpec.reset();
    d.descriptorFails.reset();
    d.descriptorBodyFails.reset();
    return *this;
}

SimDisk& SimDisk::DescriptorFails(DWORD error) {
    SIM_DISK;
    d.descriptorFails = NonZero(error);
    return *this;
}

SimDisk& SimDisk::DescriptorBodyFails(DWORD error) {
    SIM_DISK;
    d.descriptorBodyFails = NonZero(error);
    return *this;
}

SimDisk& SimDisk::Identify(const IdentifyData& data) {
    SIM_DISK;
    // Giving IDENTIFY data also makes the disk an ATA disk; no separate call is needed.
    d.ata = true;
    d.identify = data;
    d.identifyFails.reset();
    return *this;
}

SimDisk& SimDisk::IdentifyFails(DWORD error) {
    SIM_DISK;
    // A disk whose IDENTIFY fails is still an ATA disk, which is what sets this apart from NotAta.
    // The old data is dropped, so Identify has to supply it again to end the failure.
    d.ata = true;
    d.identify.reset();
    d.identifyFails = NonZero(error);
    return *this;
}

SimDisk& SimDisk::NotAta() {
    SIM_DISK;
    // The ATA security, sanitize, HPA and overlay models make no sense on a disk that isn't ATA.
    // If one of them is set, the call is refused and the model is kept.
    if (d.security || d.ataSanitize || d.hpaCurrent || d.dcoNative)
        Invalid("an ATA firmware model is set on the disk");
    d.ata = false;
    d.identify.reset();
    d.identifyFails.reset();
    return *this;
}

SimDisk& SimDisk::Inquiry(const InquiryData& data) {
    SIM_DISK;
    d.inquiry = data;
    d.inquiryFails.reset();
    return *this;
}

namespace {
// Checks the pair before it is stored. Data is the successful outcome and is refused. Only the
// outcome Fails requires a non-zero error; with the other outcomes an error of 0 is accepted and
// kept.
Fault ScsiFault(DWORD error, ScsiOutcome outcome) {
    if (outcome == ScsiOutcome::Data)
        Invalid("a failing command needs a failing outcome");
    if (outcome == ScsiOutcome::Fails)
        NonZero(error);
    return Fault{error, outcome};
}
}  // namespace

SimDisk& SimDisk::InquiryFails(DWORD error, ScsiOutcome outcome) {
    SIM_DISK;
    d.inquiryFails = ScsiFault(error, outcome);
    return *this;
}

// Takes the address of the last block, not the number of blocks: a disk of 2048 sectors would give
// 2047. The values are not compared with the disk's own size, so a disagreeing answer can be set
// up. The 10 and 16 byte variants are stored independently of each other.
SimDisk& SimDisk::ReadCapacity10(std::uint32_t lastLba, DWORD blockLength) {
    SIM_DISK;
    d.rc10Lba = lastLba;
    d.rc10Block = blockLength;
    d.rc10Fails.reset();
    return *this;
}

SimDisk& SimDisk::ReadCapacity10Fails(DWORD error, ScsiOutcome outcome) {
    SIM_DISK;
    d.rc10Fails = ScsiFault(error, outcome);
    return *this;
}

SimDisk& SimDisk::ReadCapacity16(std::uint64_t lastLba, DWORD blockLength) {
    SIM_DISK;
    d.rc16Lba = lastLba;
    d.rc16Block = blockLength;
    d.rc16Fails.reset();
    return *this;
}

SimDisk& SimDisk::ReadCapacity16Fails(DWORD error, ScsiOutcome outcome) {
    SIM_DISK;
    d.rc16Fails = ScsiFault(error, outcome);
    return *this;
}

SimDisk& SimDisk::ScsiAddress(BYTE port, BYTE pathId, BYTE targetId, BYTE lun) {
    SIM_DISK;
    // The first member is the structure's own length, which Windows expects to be filled in.
    d.scsiAddress = sys::SCSI_ADDRESS{sizeof(sys::SCSI_ADDRESS), port, pathId, targetId, lun};
    return *this;
}

SimDisk& SimDisk::ScsiAddressFails(DWORD error) {
    SIM_DISK;
    // Here the stored address is dropped, while GeometryFails and DeviceNumberFails keep their
    // answers beside the error. ScsiAddress has to be called again to give the disk an address.
    d.scsiAddress.reset();
    d.scsiAddressError = NonZero(error);
    return *this;
}

SimDisk& SimDisk::ControllerNumber(DWORD controller, DWORD disk) {
    SIM_DISK;
    d.controller = sys::DISK_CONTROLLER_NUMBER{controller, disk};
    return *this;
}

SimDisk& SimDisk::ControllerNumberFails(DWORD error) {
    SIM_DISK;
    d.controller.reset();
    d.controllerError = NonZero(error);
    return *this;
}

SimDisk& SimDisk::Geometry(std::int64_t cylinders, DWORD tracksPerCylinder, DWORD sectorsPerTrack,
                           sys::MEDIA_TYPE mediaType) {
    SIM_DISK;
    if (cylinders < 0)
        Invalid("negative cylinder count");
    // Value-initialised, so no member is left unset.
    sys::DISK_GEOMETRY g{};
    g.Cylinders.QuadPart = cylinders;
    g.MediaType = mediaType;
    g.TracksPerCylinder = tracksPerCylinder;
    g.SectorsPerTrack = sectorsPerTrack;
    g.BytesPerSector = 0;  // always the disk's sector size when answered
    d.geometry = g;
    d.geometryFails.reset();
    return *this;
}

SimDisk& SimDisk::GeometryFails(DWORD error) {
    SIM_DISK;
    d.geometryFails = NonZero(error);
    return *this;
}

SimDisk& SimDisk::DeviceNumber(DWORD number) {
    SIM_DISK;
    d.deviceNumber = number;
    d.deviceNumberFails.reset();
    return *this;
}

SimDisk& SimDisk::DeviceNumberFails(DWORD error) {
    SIM_DISK;
    d.deviceNumberFails = NonZero(error);
    return *this;
}

SimDisk& SimDisk::LocationInformation(std::u16string text) {
    SIM_DISK;
    d.locationInformation = std::move(text);
    return *this;
}

SimDisk& SimDisk::FailRead(std::uint64_t sector, DWORD error) {
    SIM_DISK;
    // The right-hand side is evaluated first, so a zero error throws before an entry for the
    // sector is made. A second call for the same sector replaces its code.
    d.readFaults[sector] = NonZero(error);
    return *this;
}

SimDisk& SimDisk::FailWrite(std::uint64_t sector, DWORD error) {
    SIM_DISK;
    d.writeFaults[sector] = NonZero(error);
    return *this;
}

SimDisk& SimDisk::FailSeek(std::uint64_t sector, DWORD error) {
    SIM_DISK;
    // This check and its mirror in SeekLandsAt keep the two maps disjoint, so each sector has at
    // most one special seek result. To switch a sector from one to the other, call ClearFaults
    // first.
    if (d.seekLands.count(sector))
        Invalid("a seek cannot both fail and land elsewhere");
    d.seekFaults[sector] = NonZero(error);
    return *this;
}

SimDisk& SimDisk::SeekLandsAt(std::uint64_t sector, std::int64_t position) {
    SIM_DISK;
    if (d.seekFaults.count(sector))
        Invalid("a seek cannot both fail and land elsewhere");
    if (position < 0)
        Invalid("negative position");
    d.seekLands[sector] = position;
    return *this;
}

SimDisk& SimDisk::CorruptRead(std::uint64_t sector) {
    SIM_DISK;
    d.corrupt.insert(sector);
    return *this;
}

SimDisk& SimDisk::ShortTransfer(std::uint64_t sector) {
    SIM_DISK;
    d.shortTransfers.insert(sector);
    return *this;
}

SimDisk& SimDisk::ReadOnly(bool readOnly) {
    SIM_DISK;
    d.readOnly = readOnly;
    return *this;
}

SimDisk& SimDisk::FlushFails(DWORD error) {
    SIM_DISK;
    d.flushFails = NonZero(error);
    return *this;
}

// Removes the flush failure and everything set per sector. Failures of opening, of the descriptor
// and of the other queries stay, and so does ReadOnly.
SimDisk& SimDisk::ClearFaults() {
    SIM_DISK;
    d.flushFails.reset();
    d.shortTransfers.clear();
    d.readFaults.clear();
    d.writeFaults.clear();
    d.seekFaults.clear();
    d.seekLands.clear();
    d.corrupt.clear();
    return *this;
}

// Looks at the content from the outside: read faults and corrupt sectors have no effect, and
// ReadCount does not go up. The image comes first, then a sector held in memory, and last the
// background for sectors with no content of their own.
std::vector<BYTE> SimDisk::SectorBytes(std::uint64_t sector) const {
    SIM_DISK;
    if (sector >= d.sectorCount)
        Invalid("sector beyond the disk's end");
    std::vector<BYTE> bytes(d.bytesPerSector, 0);
    if (d.image) {
        std::size_t done = 0;
        if (d.image->ReadAt(sector * d.bytesPerSector, bytes.data(), bytes.size(), &done) != 0 ||
            done != bytes.size())
            Invalid("cannot read the image");
    } else if (auto it = d.sparse.find(sector); it != d.sparse.end()) {
        bytes = it->second;
    } else {
        FillBackground(d, sector, bytes.data());  // what the last firmware erase left
    }
    return bytes;
}

// This and the other list getters return copies made under the lock, so the caller's list does not
// change when the machine goes on working.
std::vector<std::uint64_t> SimDisk::WrittenSectors() const {
    SIM_DISK;
    return d.written;
}

std::uint64_t SimDisk::WriteCount() const {
    SIM_DISK;
    return d.written.size();
}

std::vector<std::uint64_t> SimDisk::Flushes() const {
    SIM_DISK;
    return d.flushes;
}

std::uint64_t SimDisk::ReadCount() const {
    SIM_DISK;
    return d.readCount;
}

std::vector<std::int64_t> SimDisk::SeekPositions() const {
    SIM_DISK;
    return d.seeks;
}

std::vector<DWORD> SimDisk::Requests() const {
    SIM_DISK;
    return d.requests;
}

std::vector<PassThroughRecord> SimDisk::PassThroughs() const {
    SIM_DISK;
    return d.passThroughs;
}

int SimDisk::OpenHandles() const {
    SIM_DISK;
    return d.openHandles;
}

int SimDisk::ExclusiveHandles() const {
    SIM_DISK;
    return d.exclusiveHandles;
}

// Empties the logs and the read counter only. Content, faults and the counts of open handles stay,
// so a test can prepare a disk, reset, and then see just what the code under test did.
SimDisk& SimDisk::ResetRecords() {
    SIM_DISK;
    d.written.clear();
    d.readCount = 0;
    d.flushes.clear();
    d.seeks.clear();
    d.requests.clear();
    d.passThroughs.clear();
    d.ataRecords.clear();
    d.nvmeRecords.clear();
    return *this;
}

std::uint64_t SimDisk::SectorCount() const {
    SIM_DISK;
    return d.sectorCount;
}

DWORD SimDisk::BytesPerSector() const {
    SIM_DISK;
    return d.bytesPerSector;
}

#undef SIM_DISK

// --- SimVolume -------------------------------------------------------------------------

SimVolume& SimVolume::Extent(DWORD diskNumber, std::int64_t startingOffset, std::int64_t length) {
    // Extents are kept in the order of the calls, and repeated calls add to them. The disk number
    // is not checked against any disk, so an extent may name one that doesn't exist.
    Lock lock(m_impl->mutex);
    if (startingOffset < 0 || length < 0)
        Invalid("negative extent offset or length");
    sys::DISK_EXTENT e{};
    e.DiskNumber = diskNumber;
    e.StartingOffset.QuadPart = startingOffset;
    e.ExtentLength.QuadPart = length;
    m_impl->volumes[m_index].extents.push_back(e);
    return *this;
}

SimVolume& SimVolume::Path(std::u16string path) {
    Lock lock(m_impl->mutex);
    if (path.empty())
        Invalid("a volume path must not be empty");
    // Windows returns a volume's paths as one list separated by NULs, so a NUL inside a path would
    // split it in two.
    if (path.find(u'\0') != std::u16string::npos)
        Invalid("a volume path holds a NUL");
    m_impl->volumes[m_index].paths.push_back(std::move(path));
    return *this;
}

SimVolume& SimVolume::OpenFails(DWORD error) {
    Lock lock(m_impl->mutex);
    m_impl->volumes[m_index].openFails = NonZero(error);
    return *this;
}

SimVolume& SimVolume::SecondExtentsFails(DWORD error) {
    Lock lock(m_impl->mutex);
    m_impl->volumes[m_index].secondExtentsFails = NonZero(error);
    return *this;
}

SimVolume& SimVolume::PathNamesFail(DWORD error) {
    Lock lock(m_impl->mutex);
    m_impl->volumes[m_index].pathNamesFail = NonZero(error);
    return *this;
}

std::u16string SimVolume::Name() const {
    Lock lock(m_impl->mutex);
    return m_impl->volumes[m_index].name;
}

// --- SimMachine ------------------------------------------------------------------------

SimMachine::SimMachine() : m_impl(std::make_unique<SimMachineImpl>()) {}

// Defaulted here and not in the class, because unique_ptr can delete SimMachineImpl only where
// that type is complete.
SimMachine::~SimMachine() = default;

SimAdapter SimMachine::AddAdapter(sys::DEVINST instance) {
    Lock lock(m_impl->mutex);
    if (instance == 0)
        Invalid("adapter instance 0 means no parent");
    if (m_impl->InstanceTaken(instance))
        Invalid("device instance already used");
    AdapterState a;
    a.instance = instance;
    // The default id follows from the number: instance 0x2a becomes SIM\ADAPTER\0000002a.
    // InstanceId can replace it.
    a.id = u"SIM\\ADAPTER\\" + Hex(instance, 8);
    m_impl->adapters.push_back(std::move(a));
    return SimAdapter(m_impl.get(), instance);
}

SimDisk SimMachine::AddDisk(std::u16string devicePath) {
    Lock lock(m_impl->mutex);
    if (devicePath.empty())
        Invalid("a device path must not be empty");
    if (devicePath.find(u'\0') != std::u16string::npos)
        Invalid("a device path holds a NUL");
    // Paths are compared exactly, so two that differ only in case count as different disks.
    for (const DiskState& d : m_impl->disks)
        if (d.path == devicePath)
            Invalid("device path already used");
    std::size_t index = m_impl->disks.size();
    // Numbers start at 0x1000 plus the index, so the third disk tries 0x1002. If that is taken,
    // the loop moves up to the next free one.
    sys::DEVINST instance = 0x1000 + static_cast<sys::DEVINST>(index);
    while (m_impl->InstanceTaken(instance))
        ++instance;
    DiskState d;
    d.path = std::move(devicePath);
    d.instance = instance;
    // The id is built from the index, not from the instance, so it stays the same when Instance
    // changes the number: the third disk is SIM\DISK\0002.
    d.id = u"SIM\\DISK\\" + Hex(index, 4);
    m_impl->disks.push_back(std::move(d));
    return SimDisk(m_impl.get(), index);
}

SimVolume SimMachine::AddVolume(std::u16string guidName) {
    Lock lock(m_impl->mutex);
    // The name must include the trailing backslash. Its text is kept as given, and the duplicate
    // check below compares exactly.
    if (!IsVolumeGuidName(guidName))
        Invalid("a volume name has the form \\\\?\\Volume{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\\");
    for (const VolumeState& v : m_impl->volumes)
        if (v.name == guidName)
            Invalid("volume name already used");
    VolumeState v;
    v.name = std::move(guidName);
    m_impl->volumes.push_back(std::move(v));
    return SimVolume(m_impl.get(), m_impl->volumes.size() - 1);
}

SimVolume SimMachine::AddVolume() {
    std::u16string name;
    {
        // The inner block ends the lock before AddVolume(name) is called. That overload locks the
        // same mutex, which would deadlock if it were still held.
        Lock lock(m_impl->mutex);
        for (;;) {
            // The counter is raised before use, so the first name ends in 000000000001. A name
            // that was already added explicitly is skipped by trying the next number.
            std::uint64_t n = ++m_impl->generatedVolumes;
            name = u"\\\\?\\Volume{5a1e0000-0000-4000-8000-" + Hex(n, 12) + u"}\\";
            bool taken = false;
            for (const VolumeState& v : m_impl->volumes)
                taken = taken || v.name == name;
            if (!taken)
                break;
        }
    }
    return AddVolume(std::move(name));
}

SimMachine& SimMachine::WindowsDirectory(std::u16string path) {
    Lock lock(m_impl->mutex);
    if (path.empty())
        Invalid("the Windows directory must not be empty");
    // MAX_PATH counts the terminating NUL, so a path that just fills it is already too long: the
    // limit is 259 characters.
    if (path.size() >= sys::MAX_PATH)
        Invalid("the Windows directory is longer than MAX_PATH");
    m_impl->windowsDirectory = std::move(path);
    m_impl->windowsDirectoryFails.reset();
    return *this;
}

SimMachine& SimMachine::WindowsDirectoryFails(DWORD error) {
    Lock lock(m_impl->mutex);
    m_impl->windowsDirectoryFails = NonZero(error);
    return *this;
}

SimMachine& SimMachine::WindowsDriveRoot(const std::filesystem::path& folder) {
    Lock lock(m_impl->mutex);
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so a missing or unreadable folder
    // ends in the same exception type as other bad input.
    if (!std::filesystem::is_directory(folder, ec))
        Invalid("not a folder: " + folder.string());
    const std::u8string utf8 = folder.u8string();  // string() would be the ANSI code page's
    // A u8string does not convert to std::string, so the UTF-8 bytes are copied one by one.
    m_impl->driveRoot = std::string(utf8.begin(), utf8.end());
    return *this;
}

SimMachine& SimMachine::FileCreateFails(DWORD error) {
    Lock lock(m_impl->mutex);
    m_impl->fileCreateFails = NonZero(error);
    return *this;
}

SimMachine& SimMachine::FileWriteFailsAfter(std::uint64_t bytes, DWORD error) {
    Lock lock(m_impl->mutex);
    // The error is checked first, so a rejected call leaves the old limit in force.
    m_impl->fileWriteError = NonZero(error);
    m_impl->fileWriteLimit = bytes;
    return *this;
}

SimMachine& SimMachine::ClassDevsFails(DWORD error) {
    Lock lock(m_impl->mutex);
    m_impl->classDevsFails = NonZero(error);
    return *this;
}

SimMachine& SimMachine::FindFirstVolumeFails(DWORD error) {
    Lock lock(m_impl->mutex);
    m_impl->findFirstVolumeFails = NonZero(error);
    return *this;
}

SimMachine& SimMachine::DeferOverlapped(bool on) {
    Lock lock(m_impl->mutex);
    m_impl->deferOverlapped = on;
    return *this;
}

std::size_t SimMachine::MostOverlappedInFlight() const {
    Lock lock(m_impl->mutex);
    return m_impl->mostInFlight;
}

// Indexes follow the order of the AddDisk calls, starting at 0. The handle points into this
// machine and must not be used after the machine is gone.
SimDisk SimMachine::Disk(std::size_t index) {
    Lock lock(m_impl->mutex);
    if (index >= m_impl->disks.size())
        Invalid("no disk with that index");
    return SimDisk(m_impl.get(), index);
}

SimDisk SimMachine::Disk(std::u16string_view devicePath) {
    Lock lock(m_impl->mutex);
    for (std::size_t i = 0; i < m_impl->disks.size(); ++i)
        if (m_impl->disks[i].path == devicePath)
            return SimDisk(m_impl.get(), i);
    Invalid("no disk with that device path");
}

SimVolume SimMachine::Volume(std::size_t index) {
    Lock lock(m_impl->mutex);
    if (index >= m_impl->volumes.size())
        Invalid("no volume with that index");
    return SimVolume(m_impl.get(), index);
}

SimAdapter SimMachine::Adapter(sys::DEVINST instance) {
    Lock lock(m_impl->mutex);
    if (!m_impl->FindAdapter(instance))
        Invalid("no adapter with that instance");
    return SimAdapter(m_impl.get(), instance);
}

// Counts the handle table of the whole machine, whereas SimDisk::OpenHandles reports one disk.
int SimMachine::OpenHandleCount() const {
    Lock lock(m_impl->mutex);
    return static_cast<int>(m_impl->handles.size());
}

int SimMachine::OpenSetCount() const {
    Lock lock(m_impl->mutex);
    return static_cast<int>(m_impl->sets.size());
}

}  // namespace sim
