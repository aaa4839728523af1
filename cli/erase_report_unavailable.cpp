// zelwipe built without the erase reports (a Windows build without an OpenSSL for mingw to
// sign them with): runs have no report, and asking for one is refused before anything is
// written.
#include "cli/erase_report.h"

#include <cstdio>

namespace zelwipe {

namespace {
constexpr char kUnavailable[] =
    "erase reports are not part of this build of zelwipe (it was built without OpenSSL)";
}  // namespace

bool ReportsAvailable() {
    return false;
}

std::string LogFingerprint(const std::u16string&) {
    return {};
}

Refused PlanReport(const EraseOptions& o, const Environment&, ReportPlan* plan) {
    *plan = ReportPlan{};
    if (o.noReport || (!o.reportDirectory && o.signKey.empty()))
        return std::nullopt;  // the usual report is simply not made
    return Refusal{std::string(kUnavailable) + "; leave out --report and --sign-key"};
}

WrittenReport WriteReport(const ReportPlan&, const report::RunFacts&) {
    return {};
}

int VerifyReportCommand(const VerifyReportOptions&, Console& console) {
    std::fprintf(console.err, "zelwipe: %s\n", kUnavailable);
    return kExitRefused;
}

}  // namespace zelwipe
