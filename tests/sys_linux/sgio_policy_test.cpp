// What the Linux backend does with SCSI pass-through requests before and after SG_IO: the
// timeout it gives a command, and READ CAPACITY answers checked against the kernel's own
// size of the device.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "case_name.h"
#include "sgio.h"

namespace {

using sys::host::CapacityAnswerAgrees;
using sys::host::PassThroughTimeoutMs;
using zeltest::PrintTo;  // table rows print as their names

struct TimeoutCase {
    const char* name;
    unsigned long seconds;
    unsigned expectedMs;
};

const TimeoutCase kTimeouts[] = {
    // The disk library asks 2 seconds: far too short for a disk that is spinning up, and
    // what runs out sets off resets of the device, its bus or its USB port.
    {.name = "TwoSecondsBecomeThirty", .seconds = 2, .expectedMs = 30000},
    {.name = "ThirtyStays", .seconds = 30, .expectedMs = 30000},
    {.name = "LongerStays", .seconds = 90, .expectedMs = 90000},
    {.name = "NoneGivesAMinute", .seconds = 0, .expectedMs = 60000},
    {.name = "CappedAtAnHour", .seconds = 100000, .expectedMs = 3600000},
};

class TimeoutTest : public testing::TestWithParam<TimeoutCase> {};

TEST_P(TimeoutTest, NeverShorterThanTheKernelsOwn) {
    EXPECT_EQ(PassThroughTimeoutMs(GetParam().seconds), GetParam().expectedMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeoutTest, testing::ValuesIn(kTimeouts), zeltest::CaseName());

constexpr std::array<std::uint8_t, 16> kCapacity10 = {0x25};
constexpr std::array<std::uint8_t, 16> kCapacity16 = {0x9E, 0x10, 0, 0, 0, 0, 0,
                                                      0,    0,    0, 0, 0, 0, 32};
constexpr std::array<std::uint8_t, 16> kInquiry = {0x12, 0, 0, 0, 0xFF};

struct AnswerCase {
    const char* name;
    std::array<std::uint8_t, 16> cdb;
    std::array<std::uint8_t, 32> data;
    std::size_t received;
    std::uint64_t kernelBytes;
    std::uint32_t kernelBlock;
    bool agrees;
};

constexpr std::uint64_t k8MiB = 8u << 20;  // 16384 sectors of 512: last LBA 0x3FFF

const AnswerCase kAnswers[] = {
    {.name = "TenMatches",
     .cdb = kCapacity10,
     .data = {0, 0, 0x3F, 0xFF, 0, 0, 2, 0},
     .received = 8,
     .kernelBytes = k8MiB,
     .kernelBlock = 512,
     .agrees = true},
    // What a refused command leaves in a zero-filled buffer: one sector.
    {.name = "TenSaysOneSector",
     .cdb = kCapacity10,
     .data = {0, 0, 0, 0, 0, 0, 2, 0},
     .received = 8,
     .kernelBytes = k8MiB,
     .kernelBlock = 512,
     .agrees = false},
    {.name = "TenOtherBlockLength",
     .cdb = kCapacity10,
     .data = {0, 0, 0x3F, 0xFF, 0, 0, 0x10, 0},
     .received = 8,
     .kernelBytes = k8MiB,
     .kernelBlock = 512,
     .agrees = false},
    {.name = "TenAsksForSixteen",
     .cdb = kCapacity10,
     .data = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0},
     .received = 8,
     .kernelBytes = k8MiB,
     .kernelBlock = 512,
     .agrees = true},
    {.name = "TenTooShort",
     .cdb = kCapacity10,
     .data = {0, 0, 0x3F},
     .received = 3,
     .kernelBytes = k8MiB,
     .kernelBlock = 512,
     .agrees = false},
    {.name = "SixteenMatchesBeyond2To32",
     .cdb = kCapacity16,
     .data = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0x10, 0},
     .received = 32,
     .kernelBytes = (0x100000003ull) * 4096,
     .kernelBlock = 4096,
     .agrees = true},
    {.name = "SixteenGarbage",
     .cdb = kCapacity16,
     .data = {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 0, 0, 2, 0},
     .received = 32,
     .kernelBytes = k8MiB,
     .kernelBlock = 512,
     .agrees = false},
    {.name = "SixteenLbaOnly",
     .cdb = kCapacity16,
     .data = {0, 0, 0, 0, 0, 0, 0x3F, 0xFF},
     .received = 8,
     .kernelBytes = k8MiB,
     .kernelBlock = 512,
     .agrees = true},
    {.name = "OtherCommandsAreNotJudged",
     .cdb = kInquiry,
     .data = {},
     .received = 0,
     .kernelBytes = k8MiB,
     .kernelBlock = 512,
     .agrees = true},
};

class CapacityAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(CapacityAnswerTest, AgreesOnlyWithTheKernelsSize) {
    const AnswerCase& c = GetParam();
    EXPECT_EQ(
        CapacityAnswerAgrees(c.cdb.data(), c.data.data(), c.received, c.kernelBytes, c.kernelBlock),
        c.agrees);
}

INSTANTIATE_TEST_SUITE_P(Cases, CapacityAnswerTest, testing::ValuesIn(kAnswers),
                         zeltest::CaseName());

}  // namespace
