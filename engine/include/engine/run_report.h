// The record of one erasure for people and programs: what was erased, how, when, with which
// result, and the fingerprint of the erase log written in that run. Both front ends fill one
// and save it as JSON (and as a certificate); the JSON layout is versioned.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace report {

/// The JSON layout's version; raised whenever a field changes meaning or goes away.
inline constexpr int kSchemaVersion = 1;

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

/// How the whole run ended, most severe last.
enum class Outcome {
    completed,            // every pass ran, no sector error, verification (if any) passed
    completedWithErrors,  // every pass ran, some sectors failed
    verificationFailed,   // every pass ran, a read-back did not match what was written
    aborted,              // the operator (or a signal) stopped the run
    failed,               // the disk stopped answering or the run could not go on
};

struct Disk {
    std::string device;  // "/dev/sdb", or the image file's path
    bool image = false;  // a regular file erased as a disk
    std::string vendor;
    std::string model;
    std::string serial;
    std::string firmware;
    std::string bus;  // "SATA", "USB", "NVMe", ... or "" when unknown
    std::uint64_t sectors = 0;
    std::uint32_t sectorSize = 0;
    std::string media;  // "rotational", "solid state" or "unknown"
    std::uint64_t CapacityBytes() const { return sectors * sectorSize; }
};

struct Pass {
    std::uint32_t number = 0;  // from 1, as in the log
    bool write = true;         // false: a read-back pass of the scheme itself
    std::string pattern;       // "zeros", "random", "bytes 0x55", "verification of pass 1", ...
    TimePoint started{};
    TimePoint ended{};
    std::uint64_t bytes = 0;  // bytes moved in this pass (less than the disk when aborted)
    std::uint64_t sectorErrors = 0;
    bool completed = false;
    /// MB/s (10^6 bytes a second) over the pass; 0 when it took no measurable time.
    double RateMBps() const;
};

enum class VerifyMethod { none, lastPass, allPasses, sampled };

struct Verification {
    VerifyMethod method = VerifyMethod::none;
    std::uint64_t sectorsChecked = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t readErrors = 0;
    // Sampled verification: the subsections and the sectors read, drawn from the operating
    // system's random source.
    std::uint64_t subsections = 0;
    std::vector<std::uint64_t> sampledSectors;
};

struct Report {
    std::string toolName;  // "zelwipe" or "ZEL_Quillane"
    std::string toolVersion;
    std::string host;
    std::string operatorName;  // may be empty
    Disk disk;
    std::string sanitizationType = "Clear";
    std::string sanitizationMethod = "overwrite";
    std::string schemeName;   // the option word: "dod", "custom", ...
    std::string schemeTitle;  // the method list's text
    std::uint32_t passCount = 0;
    std::string generator;  // where random passes take their bytes from
    std::vector<Pass> passes;
    Verification verification;
    Outcome outcome = Outcome::failed;
    std::uint64_t sectorErrors = 0;
    std::optional<std::uint64_t> abortedAtSector;  // with abortedAtPass, when aborted
    std::optional<std::uint32_t> abortedAtPass;    // from 1
    std::string failure;                           // why a failed run failed
    TimePoint started{};
    TimePoint ended{};
    std::string logPath;
    std::string logSha256;  // hex; empty when no log was written
    std::vector<std::string> warnings;
};

/// "completed", "completed with errors", "verification failed", "aborted", "failed".
const char* OutcomeName(Outcome outcome);
/// "none", "full last pass", "full all passes", "sampled".
const char* VerifyMethodName(VerifyMethod method);
/// The result in a sentence for people ("The erasure completed; every sector was overwritten.").
std::string OutcomeSentence(const Report& report);

/// "2026-12-21T03:04:12Z" (UTC, whole seconds).
std::string FormatUtc(TimePoint time);
/// The time of a FormatUtc text; nullopt when the text is not of that form.
std::optional<TimePoint> ParseUtc(const std::string& text);

/// The report as JSON text (UTF-8, two-space indent, a final newline). Texts are UTF-8; a byte
/// that is not becomes U+FFFD.
std::string ToJson(const Report& report);
/// The report a ToJson text describes; nullopt (and `error` set) when the text is not JSON,
/// has another schema version, or lacks a field.
std::optional<Report> FromJson(const std::string& text, std::string* error = nullptr);

/// The last component of a device path as a file name can carry it: bytes other than letters,
/// digits, '-', '_' and '.' become '_'; "disk" when nothing usable is left.
std::string DeviceFileStem(const std::string& device);

/// The base name of a run's report files: the device's last path component and the start
/// time, "sdb-20261221T030412Z". Characters other than letters, digits, '-', '_' and '.'
/// become '_', so a hostile file name cannot reach another folder.
std::string BaseName(const std::string& device, TimePoint started);

}  // namespace report
