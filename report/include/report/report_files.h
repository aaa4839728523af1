// Where reports are kept and how their files are made: one set of files a run, never over
// another run's, never through a symlink.
#pragma once

#include <optional>
#include <string>

#include "engine/run_report.h"

namespace report {

/// The folder reports go to unless told otherwise.
inline constexpr char kDefaultReportDirectory[] = "/var/log/zel-quillane";

/// Creates `path` with `bytes` (mode 0600), failing when anything exists at the path already
/// (a symlink included); the bytes are flushed to the disk before it returns true.
bool WriteNewFile(const std::string& path, const std::string& bytes, std::string* error);

/// Makes sure `directory` exists as a folder: a missing one is created with mode 0700 (its
/// parents as well); a symlink or a file there is refused.
bool EnsureDirectory(const std::string& directory, std::string* error);

struct SavedReport {
    std::string json;       // the report's JSON file
    std::string signature;  // its detached signature, empty when unsigned
    std::string pdf;        // the certificate, empty when not asked for
    std::string fingerprint;
};

struct SaveOptions {
    std::string directory = kDefaultReportDirectory;
    bool pdf = true;
    std::string signKey;  // PEM Ed25519 private key; empty: unsigned
};

/// Saves the report as "<device>-<start>.json" (and ".json.sig", ".pdf") in the folder,
/// choosing "<device>-<start>-2" and so on when a name is taken. nullopt, with `error` set,
/// when the folder or a file cannot be made or the key cannot sign; files made before the
/// failure stay.
std::optional<SavedReport> SaveReport(const Report& report, const SaveOptions& options,
                                      std::string* error);

}  // namespace report
