#include "cli/erase_report.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "report/report_files.h"
#include "report/report_signing.h"
#include "sys/fileapi.h"

namespace zelwipe {

namespace {

std::optional<std::string> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}

}  // namespace

std::string LogFingerprint(const std::u16string& path) {
    return report::LogFingerprint(path);
}

Refused PlanReport(const EraseOptions& o, const Environment& environment, ReportPlan* plan) {
    *plan = ReportPlan{};
    if (o.noReport)
        return std::nullopt;
    std::string error;
    if (!o.signKey.empty() && !report::Sign("probe", o.signKey, &error))
        return Refusal{"the report cannot be signed: " + error};
    plan->directory = o.reportDirectory.value_or(environment.reportDirectory);
    if (plan->directory.empty())
        return std::nullopt;
    plan->wanted = true;
    plan->signKey = o.signKey;
    plan->operatorName = o.operatorName;
    if (!report::EnsureDirectory(plan->directory, &error))
        return Refusal{"the report cannot be kept: " + error};
    return std::nullopt;
}

WrittenReport WriteReport(const ReportPlan& plan, const report::RunFacts& facts) {
    WrittenReport written;
    if (!plan.wanted)
        return written;
    report::RunFacts withOperator = facts;
    withOperator.operatorName = plan.operatorName;
    const report::Report r = report::ReportOfRun(withOperator);
    std::string error;
    const auto saved = report::SaveReport(
        r, {.directory = plan.directory, .pdf = true, .signKey = plan.signKey}, &error);
    if (!saved) {
        written.error = error;
        return written;
    }
    written.written = true;
    written.json = saved->json;
    written.pdf = saved->pdf;
    written.fingerprint = saved->fingerprint;
    return written;
}

int VerifyReportCommand(const VerifyReportOptions& o, Console& console) {
    std::FILE* out = console.out;
    const auto fail = [&](const std::string& text, int code) {
        std::fprintf(console.err, "zelwipe: %s\n", text.c_str());
        return code;
    };
    const std::optional<std::string> json = ReadWhole(o.report);
    if (!json)
        return fail(o.report + ": cannot be read", kExitRefused);
    std::string error;
    const std::optional<report::Report> r = report::FromJson(*json, &error);
    if (!r)
        return fail(o.report + ": not an erase report of this program: " + error, kExitRefused);

    bool good = true;
    std::string signedBy = "not signed";
    if (const std::optional<std::string> text = ReadWhole(o.report + ".sig")) {
        const auto signature = report::Signature::FromText(*text);
        if (!signature) {
            good = false;
            signedBy = "unreadable signature file " + o.report + ".sig";
        } else if (!report::Verify(*json, *signature)) {
            good = false;
            signedBy = "INVALID: the report's bytes are not the ones signed by " +
                       signature->Fingerprint();
        } else {
            signedBy = signature->Fingerprint();
            if (!o.publicKey.empty()) {
                const auto key = report::PublicKeyOfPemFile(o.publicKey, &error);
                if (!key)
                    return fail(error, kExitRefused);
                if (*key != signature->publicKey) {
                    good = false;
                    signedBy += " (NOT the key in " + o.publicKey + ")";
                }
            }
        }
    } else if (!o.publicKey.empty()) {
        good = false;
        signedBy = "not signed, but a signature by " + o.publicKey + " was required";
    }

    std::string logState = "no log named";
    if (!r->logPath.empty()) {
        const auto sha = report::Sha256OfFile(r->logPath);
        logState = !sha                   ? "not found here"
                   : r->logSha256.empty() ? "present (the report has no fingerprint of it)"
                   : *sha == r->logSha256 ? "matches the report"
                                          : "differs from the report (a later run may have "
                                            "replaced it)";
    }
    const report::Disk& d = r->disk;
    std::fprintf(out, "%s: %s\n", o.report.c_str(),
                 good ? "the report checks out" : "the report does NOT check out");
    std::fprintf(out, "  signed by     %s\n", signedBy.c_str());
    std::fprintf(out, "  disk          %s  %s %s  serial %s\n", d.device.c_str(), d.vendor.c_str(),
                 d.model.c_str(), d.serial.empty() ? "-" : d.serial.c_str());
    std::fprintf(out, "  size          %llu sectors of %u bytes\n",
                 static_cast<unsigned long long>(d.sectors), d.sectorSize);
    std::fprintf(out, "  method        %s (%s, %s)\n", r->schemeTitle.c_str(),
                 r->sanitizationType.c_str(), r->sanitizationMethod.c_str());
    std::fprintf(out, "  verification  %s\n", report::VerifyMethodName(r->verification.method));
    std::fprintf(out, "  result        %s: %s\n", report::OutcomeName(r->outcome),
                 report::OutcomeSentence(*r).c_str());
    std::fprintf(out, "  time          %s to %s\n", report::FormatUtc(r->started).c_str(),
                 report::FormatUtc(r->ended).c_str());
    std::fprintf(out, "  log           %s: %s\n", r->logPath.c_str(), logState.c_str());
    std::fflush(out);
    return good ? kExitCompleted : kExitSectorErrors;
}

}  // namespace zelwipe
