// Disk handles on loop devices of our own: geometry, the storage and SCSI
// requests, and sector transfers checked against the image file itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

#include "host_test_util.h"
#include "loop_disk.h"

namespace {

using namespace zeltest;

// Exercises the Windows-style disk calls in sys against a freshly attached loop device and
// compares what they did with the bytes of its backing image. The LoopDiskTest fixture attaches
// the image and opens one read-write handle for each test, and the suite runs with 512-byte and
// with 4096-byte sectors. Data written through the handle is also fetched with ImageBytes, so a
// mistake made alike in writing and reading cannot cancel out. Synchronous transfers start at the
// handle's position and need a Seek first, while overlapped ones take their offset from their own
// record. The DiskHandle tests cover opening, closing and write protection without the fixture.
constexpr std::uint64_t kImageBytes = 4u << 20;

// The default sharing mode admits other readers and writers, which lets a test open a second
// handle while the fixture's own is still open.
sys::HANDLE OpenDisk(const std::string& path,
                     sys::DWORD access = sys::GENERIC_READ | sys::GENERIC_WRITE,
                     sys::DWORD share = sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE) {
    return sys::CreateFileW(W(path).c_str(), access, share, nullptr, sys::OPEN_EXISTING, 0,
                            nullptr);
}

// Positions from the start of the disk, never relative to the current position. landed is written
// only when the move succeeds, so a caller's preset value survives a failure.
bool Seek(sys::HANDLE h, std::int64_t at, std::int64_t* landed = nullptr) {
    sys::LARGE_INTEGER to, now;
    to.QuadPart = at;
    if (!sys::SetFilePointerEx(h, to, &now, sys::FILE_BEGIN))
        return false;
    if (landed)
        *landed = now.QuadPart;
    return true;
}

// The term i * 7 repeats every 256 bytes, so i >> 8 is added to make neighbouring blocks differ
// and expose swapped or repeated ones. With seed 1, byte 0 is 1, byte 1 is 8 and byte 256 is 2 (1
// + 1792 + 1, modulo 256). The whole pattern repeats after 65536 bytes.
std::vector<std::uint8_t> Pattern(size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> p(bytes);
    for (size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return p;
}

// ok tells whether the request itself went through, status is what the SCSI command answered, and
// transferred is the data length left in the request afterwards.
struct ScsiAnswer {
    bool ok;
    sys::UCHAR status;
    sys::DWORD transferred;
};

// Sends one command that reads data from the device. The command bytes are copied into the
// request's fixed array, so cdb must fit there; the callers pass 6, 10 or 16 bytes. data must have
// room for length bytes.
ScsiAnswer PassThrough(sys::HANDLE h, std::vector<std::uint8_t> cdb, void* data,
                       sys::DWORD length) {
    sys::SCSI_PASS_THROUGH_DIRECT req{};
    req.Length = sizeof req;
    req.CdbLength = static_cast<sys::UCHAR>(cdb.size());
    req.DataIn = sys::SCSI_IOCTL_DATA_IN;
    req.DataTransferLength = length;
    req.TimeOutValue = 2;
    req.DataBuffer = data;
    std::memcpy(req.Cdb, cdb.data(), cdb.size());
    sys::DWORD returned = 0;
    // The same structure is input and output: the call writes the status and the real transfer
    // length back into req, which is why both are read from it afterwards.
    const sys::BOOL ok = sys::DeviceIoControl(h, sys::IOCTL_SCSI_PASS_THROUGH_DIRECT, &req,
                                              sizeof req, &req, sizeof req, &returned, nullptr);
    return {ok != 0, req.ScsiStatus, req.DataTransferLength};
}

// SCSI answers store numbers with the highest byte first, so each step shifts the earlier bytes
// up. The bytes 00 00 1F FF give 0x1FFF, or 8191. A result of 64 bits holds at most n = 8 bytes.
std::uint64_t Big(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

class LoopDiskTest : public testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        // A skip or a failed assertion here keeps the test body from running, but TearDown still
        // runs, so it must cope with whatever was not set up.
        if (const std::string why = LoopDevicesUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        m_loop = std::make_unique<LoopDisk>(
            LoopDisk::Options{.bytes = kImageBytes, .sectorSize = GetParam()});
        ASSERT_TRUE(m_loop->Error().empty()) << m_loop->Error();
        m_handle = OpenDisk(m_loop->Path());
        ASSERT_NE(m_handle, sys::INVALID_HANDLE_VALUE) << "error " << sys::GetLastError();
    }
    void TearDown() override {
        // The handle is still INVALID_HANDLE_VALUE if SetUp stopped early. An open one is closed
        // before the loop device it refers to is released.
        if (m_handle != sys::INVALID_HANDLE_VALUE)
            sys::CloseHandle(m_handle);
        m_loop.reset();
    }
    unsigned SectorSize() const { return GetParam(); }
    // 8192 sectors of 512 bytes, or 1024 of 4096 bytes.
    std::uint64_t Sectors() const { return kImageBytes / GetParam(); }

    std::unique_ptr<LoopDisk> m_loop;
    sys::HANDLE m_handle = sys::INVALID_HANDLE_VALUE;
};

TEST_P(LoopDiskTest, GeometryAndCapacityAnswers) {
    sys::DISK_GEOMETRY g{};
    sys::DWORD returned = 0;
    ASSERT_TRUE(sys::DeviceIoControl(m_handle, sys::IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g,
                                     sizeof g, &returned, nullptr));
    EXPECT_EQ(returned, sizeof g);
    EXPECT_EQ(g.BytesPerSector, SectorSize());
    EXPECT_EQ(g.TracksPerCylinder, 255u);
    EXPECT_EQ(g.SectorsPerTrack, 63u);
    // The image is smaller than one cylinder of 255 * 63 = 16065 sectors, so with either sector
    // size the division gives 0 and a cylinder count of zero is the expected answer.
    EXPECT_EQ(static_cast<std::uint64_t>(g.Cylinders.QuadPart), Sectors() / (255 * 63));
    EXPECT_EQ(g.MediaType, sys::FixedMedia);
    // Geometry is all or nothing: a buffer one byte short is refused, unlike the storage property
    // query, which fills a short buffer with the beginning of its answer.
    EXPECT_FALSE(sys::DeviceIoControl(m_handle, sys::IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g,
                                      sizeof g - 1, &returned, nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INSUFFICIENT_BUFFER);

    std::uint8_t cap10[8] = {};
    ScsiAnswer a = PassThrough(m_handle, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, cap10, sizeof cap10);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.status, 0);
    // Read Capacity reports the address of the last sector, not the number of sectors: 8191 for
    // 512-byte sectors and 1023 for 4096-byte ones. The sector size follows in the next four
    // bytes.
    EXPECT_EQ(Big(cap10, 4), Sectors() - 1);
    EXPECT_EQ(Big(cap10 + 4, 4), SectorSize());

    std::uint8_t cap16[32] = {};
    // The 16-byte form carries its allocation length in bytes 10 to 13, here 32 to match the
    // buffer. Its last sector address is 8 bytes wide, which moves the sector size to offset 8.
    a = PassThrough(m_handle, {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, cap16,
                    sizeof cap16);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(Big(cap16, 8), Sectors() - 1);
    EXPECT_EQ(Big(cap16 + 8, 4), SectorSize());

    std::uint8_t inquiry[56] = {};
    // The command allows 255 bytes and the buffer holds 56, but the answer is only 36 long. The
    // transferred count must therefore come from the answer and not echo either limit.
    a = PassThrough(m_handle, {0x12, 0, 0, 0, 0xFF, 0}, inquiry, sizeof inquiry);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.transferred, 36u);
    // Inquiry names are fixed-width fields padded with spaces and have no terminator, so the
    // strings are built with explicit lengths of 8 and 16.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 8), "Linux   ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 16), 16), "Loop device     ");
}

TEST_P(LoopDiskTest, StoragePropertiesFollowTheSizeProtocol) {
    sys::STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = sys::StorageAdapterProperty;
    query.QueryType = sys::PropertyStandardQuery;
    sys::STORAGE_ADAPTER_DESCRIPTOR adapter{};
    sys::DWORD returned = 0;
    ASSERT_TRUE(sys::DeviceIoControl(m_handle, sys::IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                     sizeof query, &adapter, sizeof adapter, &returned, nullptr));
    EXPECT_EQ(returned, sizeof adapter);
    EXPECT_EQ(adapter.BusType, sys::BusTypeFileBackedVirtual);

    query.PropertyId = sys::StorageDeviceProperty;
    sys::STORAGE_DESCRIPTOR_HEADER header{};
    // A caller that does not know the length asks with room for the header alone. The call
    // succeeds, and Size gives the length of the whole descriptor, strings included, to allocate
    // for the second request.
    ASSERT_TRUE(sys::DeviceIoControl(m_handle, sys::IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                     sizeof query, &header, sizeof header, &returned, nullptr));
    EXPECT_EQ(returned, sizeof header);
    ASSERT_GE(header.Size, sys::STORAGE_DEVICE_DESCRIPTOR_FIXED_SIZE);

    // Eight extra bytes of 0xEE follow the space the call is told about, so a write past
    // header.Size shows up in the first of them.
    std::vector<std::uint8_t> full(header.Size + 8, 0xEE);
    ASSERT_TRUE(sys::DeviceIoControl(m_handle, sys::IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                     sizeof query, full.data(), header.Size, &returned, nullptr));
    EXPECT_EQ(returned, header.Size);
    EXPECT_EQ(full[header.Size], 0xEE);
    sys::STORAGE_DEVICE_DESCRIPTOR d;
    std::memcpy(&d, full.data(), sizeof d);
    EXPECT_EQ(d.BusType, sys::BusTypeFileBackedVirtual);
    for (sys::DWORD offset :
         {d.VendorIdOffset, d.ProductIdOffset, d.ProductRevisionOffset, d.SerialNumberOffset}) {
        // An offset of 0 means that the device has no such string.
        if (offset == 0)
            continue;
        ASSERT_LT(offset, header.Size);
        // Each string that is present must start inside the descriptor and reach its terminating
        // zero before the descriptor ends, or a reader would run on into foreign memory.
        EXPECT_NE(std::find(full.begin() + offset, full.begin() + header.Size, 0),
                  full.begin() + header.Size)
            << "a string runs past the descriptor";
    }
    ASSERT_NE(d.ProductIdOffset, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(full.data() + d.ProductIdOffset), "Loop device");

    // A buffer shorter than the descriptor gets its beginning.
    std::vector<std::uint8_t> part(20, 0xEE);
    // Only 16 of the 20 bytes are offered. The return count must be what was delivered, not the
    // full size, and byte 16 must keep its filler.
    ASSERT_TRUE(sys::DeviceIoControl(m_handle, sys::IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                     sizeof query, part.data(), 16, &returned, nullptr));
    EXPECT_EQ(returned, 16u);
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + 16, full.begin()));
    EXPECT_EQ(part[16], 0xEE);
}

TEST_P(LoopDiskTest, AtaAndScsiAddressRequestsFailOnALoopDevice) {
    std::uint8_t out[600] = {};
    sys::DWORD returned = 0;
    // The three named requests and the bare number must end in the same error, so a caller can
    // treat a request that does not apply to this disk like an unknown one.
    for (sys::DWORD code : {sys::SMART_GET_VERSION, sys::IOCTL_SCSI_GET_ADDRESS,
                            sys::IOCTL_DISK_CONTROLLER_NUMBER, 0x00123456u}) {
        EXPECT_FALSE(
            sys::DeviceIoControl(m_handle, code, nullptr, 0, out, sizeof out, &returned, nullptr))
            << std::hex << code;
        EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_FUNCTION) << std::hex << code;
    }
}

TEST_P(LoopDiskTest, DeviceNumberComesFromTheDeviceNodeAndStaysWhenAnotherDiskArrives) {
    // The lambda returns a value, and gtest's ASSERT macros work only in functions returning void,
    // so its checks are EXPECTs. If the request fails, the zeroed structure is what gets reported.
    const auto ask = [](sys::HANDLE h) {
        sys::STORAGE_DEVICE_NUMBER number{};
        sys::DWORD returned = 0;
        EXPECT_TRUE(sys::DeviceIoControl(h, sys::IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                         &number, sizeof number, &returned, nullptr));
        EXPECT_EQ(number.PartitionNumber, 0u);
        return static_cast<long long>(number.DeviceNumber);
    };
    const long long before = ask(m_handle);
    EXPECT_EQ(before, DiskNumber(m_loop->Path()));

    // A disk attached between two questions changes nothing for this one: the number is no
    // position in a list that the newcomer may come before.
    LoopDisk other(LoopDisk::Options{.bytes = 1u << 20});
    ASSERT_TRUE(other.Error().empty()) << other.Error();
    sys::HANDLE h = sys::CreateFileW(W(other.Path()).c_str(), sys::GENERIC_READ,
                                     sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE, nullptr,
                                     sys::OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, sys::INVALID_HANDLE_VALUE);
    const long long newcomer = ask(h);
    sys::CloseHandle(h);
    // Asked again on the handle opened before the second disk appeared, while that disk is still
    // attached; other is detached only at the end of the test.
    EXPECT_EQ(ask(m_handle), before);
    EXPECT_EQ(newcomer, DiskNumber(other.Path()));
    EXPECT_NE(newcomer, before);
}

TEST_P(LoopDiskTest, WrittenSectorsReachTheImage) {
    const unsigned ss = SectorSize();
    struct Transfer {
        std::uint64_t sector;
        unsigned sectors;
        size_t misalign;  // bytes the caller's buffer is off an aligned address
    };
    // The rows cover the first sector, a buffer one byte off alignment, the last sector, and a run
    // of three sectors from a buffer three bytes off.
    const Transfer transfers[] = {{0, 1, 0}, {5, 1, 1}, {Sectors() - 1, 1, 0}, {9, 3, 3}};
    std::uint8_t seed = 1;
    for (const Transfer& t : transfers) {
        SCOPED_TRACE("sector " + std::to_string(t.sector));
        const size_t bytes = size_t{ss} * t.sectors;
        const std::vector<std::uint8_t> data = Pattern(bytes, seed++);
        std::vector<std::uint8_t> buffer(bytes + 64);
        // Rounds up to the next multiple of 64. An address 16 past such a multiple skips (64 - 16)
        // % 64 = 48 bytes; the outer modulo turns the 64 of an already aligned address into 0.
        std::uint8_t* out =
            buffer.data() + (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) % 64;
        std::uint8_t* src = out + t.misalign;
        // Rounding may use up to 63 of the 64 spare bytes. If the shift no longer fits, as with 63
        // + 3 = 66, the row falls back to the aligned start.
        if (src + bytes > buffer.data() + buffer.size())
            src = out;
        std::memcpy(src, data.data(), bytes);

        std::int64_t landed = -1;
        ASSERT_TRUE(Seek(m_handle, static_cast<std::int64_t>(t.sector * ss), &landed));
        EXPECT_EQ(landed, static_cast<std::int64_t>(t.sector * ss));
        sys::DWORD written = 0;
        ASSERT_TRUE(sys::WriteFile(m_handle, src, bytes, &written, nullptr)) << sys::GetLastError();
        EXPECT_EQ(written, bytes);

        // Compared with the image before anything is read through the handle, so this check does
        // not depend on ReadFile.
        EXPECT_EQ(m_loop->ImageBytes(t.sector * ss, bytes), data);

        std::vector<std::uint8_t> back(bytes + 8, 0);
        // The write moved the position past the sectors just written, so the read needs its own
        // Seek to return to them.
        ASSERT_TRUE(Seek(m_handle, static_cast<std::int64_t>(t.sector * ss)));
        sys::DWORD read = 0;
        ASSERT_TRUE(sys::ReadFile(m_handle, back.data() + t.misalign, bytes, &read, nullptr));
        EXPECT_EQ(read, bytes);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + t.misalign));
    }
}

TEST_P(LoopDiskTest, PositionAdvancesByTheBytesMoved) {
    const unsigned ss = SectorSize();
    std::vector<std::uint8_t> sector = Pattern(ss, 9);
    ASSERT_TRUE(Seek(m_handle, 3 * ss));
    sys::DWORD n = 0;
    ASSERT_TRUE(sys::WriteFile(m_handle, sector.data(), ss, &n, nullptr));
    // The write moved from sector 3 to sector 4, and this read continues there and ends at sector
    // 5. It also replaces the pattern in the buffer.
    ASSERT_TRUE(sys::ReadFile(m_handle, sector.data(), ss, &n, nullptr));
    sys::LARGE_INTEGER zero{}, now{};
    // Moving by zero from the current position changes nothing and only reports where the handle
    // stands.
    ASSERT_TRUE(sys::SetFilePointerEx(m_handle, zero, &now, sys::FILE_CURRENT));
    EXPECT_EQ(now.QuadPart, 5 * ss);
    ASSERT_TRUE(sys::SetFilePointerEx(m_handle, zero, &now, sys::FILE_END));
    EXPECT_EQ(static_cast<std::uint64_t>(now.QuadPart), kImageBytes);
    sys::LARGE_INTEGER back;
    // The position is now the end, 4194304. Going back 4194305 bytes would land at -1, the nearest
    // target before the start of the disk, which must be refused.
    back.QuadPart = -static_cast<std::int64_t>(kImageBytes) - 1;
    EXPECT_FALSE(sys::SetFilePointerEx(m_handle, back, &now, sys::FILE_CURRENT));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_NEGATIVE_SEEK);
}

TEST_P(LoopDiskTest, TransfersPastTheEndFailAndChangeNothing) {
    const unsigned ss = SectorSize();
    const std::vector<std::uint8_t> last = Pattern(ss, 77);
    // The last sector first gets a known pattern, so that the final comparison can tell whether
    // the straddling write altered the part that lies inside the disk.
    ASSERT_TRUE(Seek(m_handle, static_cast<std::int64_t>((Sectors() - 1) * ss)));
    sys::DWORD n = 0;
    ASSERT_TRUE(sys::WriteFile(m_handle, last.data(), ss, &n, nullptr));

    std::vector<std::uint8_t> two(2 * ss, 0x5A);
    struct Case {
        std::uint64_t sector;
        size_t bytes;
    };
    // One transfer starts exactly at the end, one starts in the last sector and runs one sector
    // over, and one starts far beyond. None may be shortened to the part that fits.
    for (const Case c :
         {Case{Sectors(), ss}, Case{Sectors() - 1, 2u * ss}, Case{Sectors() + 1000, ss}}) {
        SCOPED_TRACE("sector " + std::to_string(c.sector) + ", " + std::to_string(c.bytes) +
                     " bytes");
        ASSERT_TRUE(
            Seek(m_handle, static_cast<std::int64_t>(c.sector * ss)));  // positioning is free
        EXPECT_FALSE(sys::WriteFile(m_handle, two.data(), c.bytes, &n, nullptr));
        EXPECT_EQ(sys::GetLastError(), sys::ERROR_SECTOR_NOT_FOUND);
        // n still held a full sector from the successful write above, so the failing call itself
        // has to set it to zero.
        EXPECT_EQ(n, 0u);
        // Positioned again, so the read tests the same range whether or not the refused write
        // moved the handle.
        ASSERT_TRUE(Seek(m_handle, static_cast<std::int64_t>(c.sector * ss)));
        EXPECT_FALSE(sys::ReadFile(m_handle, two.data(), c.bytes, &n, nullptr));
        EXPECT_EQ(sys::GetLastError(), sys::ERROR_SECTOR_NOT_FOUND);
    }
    EXPECT_EQ(m_loop->ImageBytes((Sectors() - 1) * ss, ss), last)
        << "a straddling write touched the disk";
}

TEST_P(LoopDiskTest, PartialSectorsAreRefused) {
    const unsigned ss = SectorSize();
    std::vector<std::uint8_t> buffer(2 * ss, 1);
    sys::DWORD n = 0;
    // First a whole sector from a start inside a sector, then a sector-aligned start with one byte
    // too many. With 512-byte sectors these are offset 256 and length 513.
    ASSERT_TRUE(Seek(m_handle, ss / 2));
    EXPECT_FALSE(sys::WriteFile(m_handle, buffer.data(), ss, &n, nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(Seek(m_handle, 0));
    EXPECT_FALSE(sys::ReadFile(m_handle, buffer.data(), ss + 1, &n, nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);
    // The buffer is filled with ones, so any part of the refused write that landed in the second
    // half of sector 0 would show here.
    EXPECT_EQ(m_loop->ImageBytes(0, ss), std::vector<std::uint8_t>(ss, 0));
}

TEST_P(LoopDiskTest, ReadOnlyHandleRefusesWrites) {
    sys::HANDLE reader = OpenDisk(m_loop->Path(), sys::GENERIC_READ);
    ASSERT_NE(reader, sys::INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> sector(SectorSize(), 3);
    sys::DWORD n = 0;
    // The successful read shows that the handle works, so the refusal that follows is due to the
    // access it was opened with. A read-only device gives ERROR_WRITE_PROTECT instead.
    EXPECT_TRUE(sys::ReadFile(reader, sector.data(), SectorSize(), &n, nullptr));
    EXPECT_FALSE(sys::WriteFile(reader, sector.data(), SectorSize(), &n, nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_ACCESS_DENIED);
    sys::CloseHandle(reader);
}

// Overlapped transfers: several in flight at their own offsets, the handle's position left
// alone, each record told its own end in whatever order they are asked for.
TEST_P(LoopDiskTest, OverlappedTransfersInFlightLandAtTheirOffsets) {
    const unsigned ss = SectorSize();
    constexpr int kRuns = 8;
    const size_t bytes = 3 * size_t{ss};
    // Memory obtained from the aligned form of operator new[] must be released by the matching
    // aligned delete, which the default deleter of unique_ptr does not call.
    struct Aligned {
        void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{4096}); }
    };
    // Growing this vector moves only the pointers; the blocks that pending transfers use stay
    // where they are.
    std::vector<std::unique_ptr<std::uint8_t[], Aligned>> buffers;
    std::vector<std::vector<std::uint8_t>> patterns;
    // Sized once and never grown, because a pending transfer refers to its record by address until
    // its result has been collected.
    std::vector<sys::OVERLAPPED> records(kRuns);
    ASSERT_TRUE(Seek(m_handle, 2 * ss));
    for (int i = 0; i < kRuns; ++i) {
        patterns.push_back(Pattern(bytes, static_cast<std::uint8_t>(100 + i)));
        buffers.emplace_back(
            static_cast<std::uint8_t*>(::operator new[](bytes, std::align_val_t{4096})));
        std::memcpy(buffers.back().get(), patterns.back().data(), bytes);
        // The runs start at sectors 5, 9, 13 and so on up to 33, each three sectors long with one
        // sector between them, so they never overlap and may finish in any order.
        const std::uint64_t at = (5 + 4 * static_cast<std::uint64_t>(i)) * ss;
        records[i] = sys::OVERLAPPED{};
        records[i].Offset = static_cast<sys::DWORD>(at);
        records[i].OffsetHigh = static_cast<sys::DWORD>(at >> 32);
        sys::DWORD n = 0;
        const sys::BOOL done = sys::WriteFile(m_handle, buffers.back().get(),
                                              static_cast<sys::DWORD>(bytes), &n, &records[i]);
        // A transfer may finish within the call or be left pending; both are correct, and
        // GetOverlappedResult settles either one.
        EXPECT_TRUE(done || sys::GetLastError() == sys::ERROR_IO_PENDING) << sys::GetLastError();
    }
    // Collected last to first, with sys::TRUE asking to wait, so no result may depend on the order
    // in which the transfers were started.
    for (int i = kRuns - 1; i >= 0; --i) {
        sys::DWORD n = 0;
        ASSERT_TRUE(sys::GetOverlappedResult(m_handle, &records[i], &n, sys::TRUE))
            << i << ": " << sys::GetLastError();
        EXPECT_EQ(n, bytes);
    }
    for (int i = 0; i < kRuns; ++i)
        EXPECT_EQ(m_loop->ImageBytes((5 + 4 * static_cast<std::uint64_t>(i)) * ss, bytes),
                  patterns[i])
            << i;
    sys::LARGE_INTEGER zero{}, now{};
    ASSERT_TRUE(sys::SetFilePointerEx(m_handle, zero, &now, sys::FILE_CURRENT));
    EXPECT_EQ(now.QuadPart, 2 * ss) << "an overlapped transfer moved the position";

    // Reads, one of them into a buffer off alignment (carried out at once, through a copy).
    std::vector<std::uint8_t> offAligned(bytes + 1);
    for (int i = 0; i < kRuns; ++i) {
        // The buffers still hold the patterns that were written. Without clearing them, a read
        // that delivered nothing would pass the comparison.
        std::memset(buffers[i].get(), 0, bytes);
        std::uint8_t* into = i == 3 ? offAligned.data() + 1 : buffers[i].get();
        sys::DWORD n = 0;
        // The records are used again with the offsets set for the writes, which is allowed because
        // each of those transfers has been waited for.
        const sys::BOOL done =
            sys::ReadFile(m_handle, into, static_cast<sys::DWORD>(bytes), &n, &records[i]);
        EXPECT_TRUE(done || sys::GetLastError() == sys::ERROR_IO_PENDING) << sys::GetLastError();
    }
    for (int i = 0; i < kRuns; ++i) {
        sys::DWORD n = 0;
        ASSERT_TRUE(sys::GetOverlappedResult(m_handle, &records[i], &n, sys::TRUE)) << i;
        EXPECT_EQ(n, bytes);
        const std::uint8_t* from = i == 3 ? offAligned.data() + 1 : buffers[i].get();
        EXPECT_TRUE(std::equal(patterns[i].begin(), patterns[i].end(), from)) << i;
    }
}

TEST_P(LoopDiskTest, OverlappedTransfersAreRefusedAsTheSynchronousOnes) {
    const unsigned ss = SectorSize();
    // The buffer is aligned to 4096 bytes, so each refusal below stems from the offset or the
    // length, not from the memory.
    auto* buffer = static_cast<std::uint8_t*>(::operator new[](2 * ss, std::align_val_t{4096}));
    std::memset(buffer, 0x5A, 2 * ss);
    struct Case {
        const char* name;
        std::uint64_t offset;
        sys::DWORD bytes;
        sys::DWORD error;
    };
    const Case cases[] = {
        {"past the end", Sectors() * ss, ss, sys::ERROR_SECTOR_NOT_FOUND},
        {"straddling the end", (Sectors() - 1) * ss, 2 * ss, sys::ERROR_SECTOR_NOT_FOUND},
        {"half a sector in", ss / 2, ss, sys::ERROR_INVALID_PARAMETER},
        {"part of a sector", 0, ss + 1, sys::ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool write : {true, false}) {
            sys::OVERLAPPED record{};
            record.Offset = static_cast<sys::DWORD>(c.offset);
            record.OffsetHigh = static_cast<sys::DWORD>(c.offset >> 32);
            sys::DWORD n = 0;
            const sys::BOOL done = write ? sys::WriteFile(m_handle, buffer, c.bytes, &n, &record)
                                         : sys::ReadFile(m_handle, buffer, c.bytes, &n, &record);
            EXPECT_FALSE(done);
            EXPECT_EQ(sys::GetLastError(), c.error) << "refused at once";
            // The record of a refused transfer must repeat the refusal, so code that looks only at
            // GetOverlappedResult still learns the reason and does not wait for something that
            // never started.
            EXPECT_FALSE(sys::GetOverlappedResult(m_handle, &record, &n, sys::TRUE));
            EXPECT_EQ(sys::GetLastError(), c.error);
        }
    }
    EXPECT_EQ(m_loop->ImageBytes((Sectors() - 1) * ss, ss), std::vector<std::uint8_t>(ss, 0));
    // A record nobody started is no transfer of this handle.
    sys::OVERLAPPED stray{};
    // The record claims to be pending although no call was given it. The handle must recognise its
    // own transfers; going by this field alone, the waiting call below would never return.
    stray.Internal = sys::ERROR_IO_PENDING;
    sys::DWORD n = 0;
    EXPECT_FALSE(sys::GetOverlappedResult(m_handle, &stray, &n, sys::TRUE));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);

    sys::HANDLE reader = OpenDisk(m_loop->Path(), sys::GENERIC_READ);
    ASSERT_NE(reader, sys::INVALID_HANDLE_VALUE);
    sys::OVERLAPPED record{};
    EXPECT_FALSE(sys::WriteFile(reader, buffer, ss, &n, &record));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_ACCESS_DENIED);
    sys::CloseHandle(reader);
    ::operator delete[](buffer, std::align_val_t{4096});
}

// The suffix gives names such as Bytes512; gtest accepts only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(SectorSizes, LoopDiskTest, testing::Values(512u, 4096u),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST(DiskHandle, ReadOnlyDeviceFailsWritesAsWriteProtected) {
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    LoopDisk loop(LoopDisk::Options{.bytes = 1u << 20, .readOnly = true});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    sys::HANDLE h = OpenDisk(loop.Path());
    // Either the open is refused or the later writes are; both outcomes are accepted as long as
    // the error names write protection.
    if (h == sys::INVALID_HANDLE_VALUE) {
        EXPECT_EQ(sys::GetLastError(), sys::ERROR_WRITE_PROTECT);  // refused at the open instead
        return;
    }
    std::vector<std::uint8_t> sector(512, 0x11);
    sys::DWORD n = 0;
    EXPECT_FALSE(sys::WriteFile(h, sector.data(), 512, &n, nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_WRITE_PROTECT);
    // Queued to the kernel, the refusal comes with the transfer's end, named the same way.
    auto* aligned = static_cast<std::uint8_t*>(::operator new[](512, std::align_val_t{4096}));
    std::memset(aligned, 0x11, 512);
    sys::OVERLAPPED record{};
    // The first call may report the refusal or only that the transfer is pending. The final answer
    // is taken from GetOverlappedResult below, which must fail in both cases.
    if (!sys::WriteFile(h, aligned, 512, &n, &record)) {
        EXPECT_TRUE(sys::GetLastError() == sys::ERROR_IO_PENDING ||
                    sys::GetLastError() == sys::ERROR_WRITE_PROTECT);
    }
    EXPECT_FALSE(sys::GetOverlappedResult(h, &record, &n, sys::TRUE));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_WRITE_PROTECT);
    ::operator delete[](aligned, std::align_val_t{4096});
    sys::CloseHandle(h);
    EXPECT_EQ(loop.ImageBytes(0, 512), std::vector<std::uint8_t>(512, 0));
}

TEST(DiskHandle, UnknownAndClosedHandlesAreRefused) {
    std::uint8_t buffer[512];
    sys::DWORD n = 0;
    int local = 0;
    // The address of a local variable is a valid pointer that no open ever returned, so a handle
    // must be looked up and not simply followed.
    EXPECT_FALSE(sys::ReadFile(&local, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_HANDLE);
    EXPECT_FALSE(sys::CloseHandle(sys::INVALID_HANDLE_VALUE));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_HANDLE);

    // The checks above need no device and have already run when this skips the rest.
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    LoopDisk loop(LoopDisk::Options{.bytes = 1u << 20});
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    sys::HANDLE h = OpenDisk(loop.Path());
    ASSERT_NE(h, sys::INVALID_HANDLE_VALUE);
    ASSERT_TRUE(sys::CloseHandle(h));
    // After closing, the old value must be refused for reading, and a second close must fail as
    // well.
    EXPECT_FALSE(sys::ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_HANDLE);
    EXPECT_FALSE(sys::CloseHandle(h));
}

TEST(DiskHandle, OpenFailuresCarryTheMappedError) {
    // Read-only opens only: whatever disk this machine refuses, the reason must come through.
    sys::HDEVINFO set = DiskSet();
    const std::vector<std::string> paths = DiskPaths(set);
    sys::SetupDiDestroyDeviceInfoList(set);
    for (const std::string& path : paths) {
        // A plain open shows which disks this machine refuses and why; those that open are closed
        // again and passed over.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        // Saved at once, since OpenDisk makes calls of its own that can overwrite errno.
        const int err = errno;
        sys::HANDLE h = OpenDisk(path, sys::GENERIC_READ);
        EXPECT_EQ(h, sys::INVALID_HANDLE_VALUE) << path;
        EXPECT_EQ(sys::GetLastError(), sys::ErrorFromErrno(err)) << path;
        // One refused disk is enough. The skip below is reached when none was refused, which
        // includes an empty list.
        return;
    }
    GTEST_SKIP() << "every disk here opens";
}

}  // namespace
