// A run's report from what the front end knows when the run has ended: the disk, the scheme,
// the job's records, the times and the log.
#pragma once

#include <string>
#include <vector>

#include "engine/erase_job.h"
#include "engine/run_report.h"
#include "engine/scheme_catalogue.h"

class Drive;

namespace report {

struct RunFacts {
    std::string toolName;  // "zelwipe" or "ZEL_Quillane"
    std::string toolVersion;
    std::string operatorName;
    Drive* drive = nullptr;  // the erased disk, for its identity
    std::string device;      // its path as the operator named it
    bool image = false;
    SchemeKind scheme = SchemeKind::Custom;
    std::string generator;  // empty: the default generator
    const EraseJob* job = nullptr;
    bool completed = false;  // WM_ERASE_DONE said every pass ran
    TimePoint started{};
    TimePoint ended{};
    std::string logPath;
    std::string logSha256;    // of the log's bytes (LogFingerprint); empty: no log
    bool logWritten = false;  // the log was created and every record reached it
    std::string failure;      // why the run failed; empty: it did not
    std::vector<std::string> warnings;
    std::string media;  // "rotational", "solid state"; empty: "unknown"
};

/// The report of the run.
Report ReportOfRun(const RunFacts& facts);

/// The disk's vendor, model, serial number and firmware revision as a report names them:
/// ATA or SCSI identity, read as Windows-1252 and trimmed, with the device's own product and
/// vendor texts where those are empty.
void DescribeIdentity(const Drive& drive, Disk* disk);

/// What pass `pass` (from 0) of the scheme writes, in words ("bytes 0xAA", "random",
/// "read-back of pass 1", ...).
std::string DescribePass(SchemeKind kind, WipeScheme& scheme, std::uint32_t pass);

/// The bus type of a storage adapter descriptor in words ("SATA", "USB", "NVMe", ...); "" for
/// none or an unknown one.
std::string BusName(unsigned busType);

/// This machine's host name; "" when it cannot be had.
std::string HostName();

}  // namespace report
