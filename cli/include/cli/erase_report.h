// The report of a zelwipe erasure: where it goes and whether it can be signed, checked before
// anything is written; and the report itself once the run has ended.
#pragma once

#include <string>

#include "cli/refusal.h"
#include "cli/zelwipe_options.h"
#include "engine/run_report_builder.h"

namespace zelwipe {

struct ReportPlan {
    bool wanted = false;
    std::string directory;
    std::string signKey;
    std::string operatorName;
};

/// Where the report of the run goes (--report, else the environment's folder), with its folder
/// made and the signing key tried. Refused: a folder that cannot be made or is no folder, a
/// key that cannot sign.
Refused PlanReport(const EraseOptions& options, const Environment& environment, ReportPlan* plan);

struct WrittenReport {
    bool written = false;
    std::string json;
    std::string pdf;
    std::string fingerprint;
    std::string error;  // why it was not written
};

/// The hex SHA-256 of the closed log at `path`, read through the installed platform (so also
/// on a simulated machine); empty when it cannot be read.
std::string LogFingerprint(const std::u16string& path);

/// Saves the report of the run the facts describe, as planned.
WrittenReport WriteReport(const ReportPlan& plan, const report::RunFacts& facts);

/// `zelwipe verify-report`: checks the report and its signature and prints what it certifies;
/// 0 when it checks out, 1 when it does not, kExitRefused when it is no report.
int VerifyReportCommand(const VerifyReportOptions& options, Console& console);

}  // namespace zelwipe
