// The report of a firmware sanitize: the disk, the action, every command sent with its status
// and time, the sampled read-back, and the type Purge.
#pragma once

#include <string>
#include <vector>

#include "disklib/drive_capabilities.h"
#include "disklib/sanitize.h"
#include "engine/run_report.h"

class Drive;

namespace report {

struct SanitizeFacts {
    std::string toolName;  // "zelwipe" or "ZEL_Quillane"
    std::string toolVersion;
    std::string operatorName;
    Drive* drive = nullptr;  // for its identity
    std::string device;
    std::uint64_t sectors = 0;
    std::uint32_t sectorSize = 0;
    const zel_disklib::DriveCapabilities* caps = nullptr;
    zel_disklib::SanitizeAction action = zel_disklib::SanitizeAction::Block;
    const zel_disklib::SanitizeReport* run = nullptr;
    const zel_disklib::SampleCheck* check = nullptr;
    const std::vector<zel_disklib::SectorSample>* samples = nullptr;
    TimePoint started{};  // the wall time at the run's start (clock seconds run->startTime)
};

/// True when the drive completed the sanitize and the samples show the old content gone.
bool SanitizePurged(const zel_disklib::SanitizeReport& run, const zel_disklib::SampleCheck& check);

/// The report of the sanitize the facts describe.
Report ReportOfSanitize(const SanitizeFacts& facts);

}  // namespace report
