// A report of every field filled, for the report tests.
#pragma once

#include <chrono>

#include "engine/run_report.h"

namespace zeltest {

inline report::TimePoint At(long long secondsSinceEpoch) {
    return report::TimePoint{std::chrono::seconds{secondsSinceEpoch}};
}

inline report::Report SampleReport(report::Outcome outcome) {
    report::Report r;
    r.toolName = "zelwipe";
    r.toolVersion = "1.0.0.1";
    r.host = "shelf-7";
    r.operatorName = "J. Doe";
    r.disk = {.device = "/dev/simsdb",
              .image = false,
              .vendor = "ZEL",
              .model = "TESTDISK 1000",
              .serial = "SN-0042-X",
              .firmware = "1.02",
              .bus = "SATA",
              .sectors = 2'000'000,
              .sectorSize = 512,
              .media = "rotational"};
    r.schemeName = "dod";
    r.schemeTitle = "US DoD 5220.22-M (3 Passes)";
    r.passCount = 3;
    r.generator = "byte random (seeded from the clock)";
    const char* patterns[] = {"bytes 0xAA", "bytes 0x55", "random"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        report::Pass pass;
        pass.number = i + 1;
        pass.pattern = patterns[i];
        pass.started = At(1'800'000'000 + 100 * i);
        pass.ended = At(1'800'000'000 + 100 * i + 100);
        pass.bytes = 1'024'000'000;
        pass.completed = true;
        r.passes.push_back(pass);
    }
    r.verification.method = report::VerifyMethod::lastPass;
    r.verification.sectorsChecked = 2'000'000;
    r.outcome = outcome;
    if (outcome == report::Outcome::aborted) {
        r.abortedAtSector = 4096;
        r.abortedAtPass = 2;
        r.passes.back().completed = false;
    }
    if (outcome == report::Outcome::verificationFailed)
        r.verification.mismatches = 3;
    if (outcome == report::Outcome::completedWithErrors)
        r.sectorErrors = 7;
    if (outcome == report::Outcome::failed)
        r.failure = "the drive stopped responding";
    r.started = At(1'800'000'000);
    r.ended = At(1'800'000'300);
    r.logPath = "/ZelWipe.txt";
    r.logSha256 = std::string(64, 'a');
    r.warnings = {"an overwrite is Clear only; use sanitize for Purge"};
    return r;
}

}  // namespace zeltest
