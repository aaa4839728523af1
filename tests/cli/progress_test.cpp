// The progress shown during an erasure: the bar's text, and the lines mode's one line per
// pass and per tenth of a pass.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/progress_display.h"
#include "temp_dir.h"
#include "zelwipe_test_util.h"

namespace {

using zelwipe::ProgressDisplay;
using zelwipe::ProgressMode;

TEST(Progress, BarShowsPassPercentOfTheRunSpeedAndTimeLeft) {
    const auto start = ProgressDisplay::Clock::now();
    ProgressDisplay display(stderr, ProgressMode::Bar, 4, 1000000, 512, start);
    // A quarter run plus half a pass in 10 s: 768 MB at 76.8 MB/s, 1280 MB left.
    EXPECT_EQ(display.BarText(1, 500000, 10.0), "Pass 2/4   37.5 %  76.8 MB/s, 0:00:17 left");
    EXPECT_EQ(display.BarText(0, 0, 0.0), "Pass 1/4    0.0 %  --- MB/s, -:--:-- left");
    EXPECT_EQ(display.BarText(4, 0, 20.0), "Pass 4/4  100.0 %  102.4 MB/s, 0:00:00 left");
}

TEST(Progress, BarIsRedrawnInPlaceAndMessagesStartOnAFreshLine) {
    std::FILE* f = zeltest::TempStream();
    const auto start = ProgressDisplay::Clock::now();
    ProgressDisplay display(f, ProgressMode::Bar, 1, 100, 512, start);
    display.Update(0, 50, start);
    display.Message("zelwipe: note");
    display.Update(0, 100, start);
    display.Finish();
    const std::string text = zeltest::ReadStream(f);
    std::fclose(f);
    EXPECT_EQ(text,
              "\rPass 1/1   50.0 %  --- MB/s, -:--:-- left\nzelwipe: note\n"
              "\rPass 1/1  100.0 %  --- MB/s, -:--:-- left\n");
}

TEST(Progress, LinesOnePerPassAndPerTenth) {
    std::FILE* f = zeltest::TempStream();
    const auto start = ProgressDisplay::Clock::now();
    ProgressDisplay display(f, ProgressMode::Lines, 2, 100, 512, start);
    const auto later = start + std::chrono::seconds(1);
    for (std::uint64_t s : {0, 5, 10, 15, 34, 99})
        display.Update(0, s, later);
    display.Update(1, 0, later);  // the next pass
    display.Update(2, 0, later);  // the end: nothing more
    display.Finish();
    const std::string text = zeltest::ReadStream(f);
    std::fclose(f);
    EXPECT_EQ(text,
              "Pass 1/2 started\n"
              "Pass 1/2: 10 % (0.0 MB/s, 0:00:19 left)\n"
              "Pass 1/2: 30 % (0.0 MB/s, 0:00:05 left)\n"
              "Pass 1/2: 90 % (0.1 MB/s, 0:00:01 left)\n"
              "Pass 2/2 started\n");
}

TEST(Progress, ClockText) {
    EXPECT_EQ(zelwipe::ClockText(0), "0:00:00");
    EXPECT_EQ(zelwipe::ClockText(3661), "1:01:01");
    EXPECT_EQ(zelwipe::ClockText(-1), "-:--:--");
}

}  // namespace

namespace {

// A small disk has few transfers of 1 MiB per pass; the lines mode must still reach every
// tenth of every pass.
TEST(Progress, LinesOnASmallImageReachEveryTenthOfEveryPass) {
    zeltest::TempDir dir;
    const std::string image = (dir.Path() / "disk.img").string();
    zeltest::MakeImage(image, 4u << 20);
    const zeltest::RunResult r =
        zeltest::RunZelwipe({"erase", image, "--scheme", "dod", "--yes", "--progress", "lines",
                             "--log", (dir.Path() / "log.txt").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    for (int pass = 1; pass <= 3; ++pass) {
        const std::string prefix = "Pass " + std::to_string(pass) + "/3";
        EXPECT_NE(r.err.find(prefix + " started\n"), std::string::npos) << r.err;
        for (int tenth = 1; tenth <= 9; ++tenth)
            EXPECT_NE(r.err.find(prefix + ": " + std::to_string(tenth * 10) + " %"),
                      std::string::npos)
                << prefix << " at " << tenth * 10 << " %\n"
                << r.err;
    }
}

}  // namespace
