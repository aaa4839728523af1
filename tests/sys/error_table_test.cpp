/*
 * Checks the translation of errno values into system error codes, one table row per test, and that
 * the last error set on one thread is not visible on another.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "case_name.h"
#include "sys/error.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

struct Case {
    const char* name;
    int err;
    sys::DWORD code;
};

// Several errno values may share one code: EPERM and EACCES both give 5, ENODEV and ENXIO both
// give 1167, so the mapping cannot be reversed.
constexpr Case kCases[] = {
    {.name = "EIO", .err = EIO, .code = 1117},
    {.name = "ENODATA", .err = ENODATA, .code = 23},
    {.name = "ENOSPC", .err = ENOSPC, .code = 27},
    {.name = "EINVAL", .err = EINVAL, .code = 87},
    {.name = "EBUSY", .err = EBUSY, .code = 32},
    {.name = "EPERM", .err = EPERM, .code = 5},
    {.name = "EACCES", .err = EACCES, .code = 5},
    {.name = "EROFS", .err = EROFS, .code = 19},
    {.name = "ENODEV", .err = ENODEV, .code = 1167},
    {.name = "ENXIO", .err = ENXIO, .code = 1167},
    {.name = "ENOTTY", .err = ENOTTY, .code = 1},
    {.name = "EOPNOTSUPP", .err = EOPNOTSUPP, .code = 1},
    {.name = "ENOENT", .err = ENOENT, .code = 2},
    {.name = "Success", .err = 0, .code = 0},
    {.name = "Unlisted", .err = EXDEV, .code = 31},  // anything else is a general failure
};

class ErrnoTable : public testing::TestWithParam<Case> {};

TEST_P(ErrnoTable, MapsToSystemCode) {
    EXPECT_EQ(sys::ErrorFromErrno(GetParam().err), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(All, ErrnoTable, testing::ValuesIn(kCases), zeltest::CaseName());

TEST(LastError, IsPerThread) {
    sys::SetLastError(sys::ERROR_CRC);
    // Starts at a value other than the expected one, so the check below fails unless the other
    // thread really stored its result.
    sys::DWORD seenByOther = 99;
    // The join makes the captured variable readable here without a lock.
    std::thread([&] { seenByOther = sys::GetLastError(); }).join();
    EXPECT_EQ(seenByOther, sys::ERROR_SUCCESS);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_CRC);
}

}  // namespace
