#include "engine/run_report.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

namespace report {

namespace {

using nlohmann::json;

constexpr const char* kOutcomeNames[] = {"completed", "completed with errors",
                                         "verification failed", "aborted", "failed"};
constexpr const char* kVerifyNames[] = {"none", "full last pass", "full all passes", "sampled"};

template <typename Enum, std::size_t N>
std::optional<Enum> EnumOf(const std::string& name, const char* const (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i])
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// A count from JSON: a whole number of at least 0 (a plain get would wrap -1 around).
template <typename T = std::uint64_t>
T Count(const json& value) {
    if (!value.is_number_unsigned() &&
        !(value.is_number_integer() && value.get<long long>() >= 0)) {
        throw std::runtime_error("a count is not a whole number of at least 0: " + value.dump());
    }
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max())
        throw std::runtime_error("a count is too large");
    return static_cast<T>(n);
}

json TimeOrNull(TimePoint time) {
    return time == TimePoint{} ? json(nullptr) : json(FormatUtc(time));
}

TimePoint TimeFrom(const json& value) {
    if (value.is_null())
        return TimePoint{};
    auto time = ParseUtc(value.get<std::string>());
    if (!time)
        throw std::runtime_error("a time is not of the form 2026-12-21T03:04:12Z");
    return *time;
}

json DiskJson(const Disk& disk) {
    return {{"device", disk.device},
            {"image_file", disk.image},
            {"vendor", disk.vendor},
            {"model", disk.model},
            {"serial", disk.serial},
            {"firmware", disk.firmware},
            {"bus", disk.bus},
            {"sectors", disk.sectors},
            {"sector_size", disk.sectorSize},
            {"capacity_bytes", disk.CapacityBytes()},
            {"media", disk.media}};
}

json PassJson(const Pass& pass) {
    return {{"number", pass.number},
            {"kind", pass.write ? "write" : "read"},
            {"pattern", pass.pattern},
            {"started_utc", TimeOrNull(pass.started)},
            {"ended_utc", TimeOrNull(pass.ended)},
            {"bytes", pass.bytes},
            {"rate_mb_per_s", pass.RateMBps()},
            {"sector_errors", pass.sectorErrors},
            {"completed", pass.completed}};
}

json VerificationJson(const Verification& v) {
    const bool ran = v.method != VerifyMethod::none;
    json out = {{"method", VerifyMethodName(v.method)},
                {"result", !ran                             ? "not run"
                           : (v.mismatches || v.readErrors) ? "failed"
                                                            : "passed"},
                {"sectors_checked", v.sectorsChecked},
                {"mismatches", v.mismatches},
                {"read_errors", v.readErrors}};
    if (v.method == VerifyMethod::sampled) {
        out["sample"] = {{"subsections", v.subsections},
                         {"source", "operating system random source"},
                         {"sectors", v.sampledSectors}};
    }
    return out;
}

}  // namespace

double Pass::RateMBps() const {
    const double seconds = std::chrono::duration<double>(ended - started).count();
    if (seconds <= 0 || bytes == 0)
        return 0;
    return static_cast<double>(bytes) / seconds / 1e6;
}

const char* OutcomeName(Outcome outcome) {
    return kOutcomeNames[static_cast<int>(outcome)];
}

const char* VerifyMethodName(VerifyMethod method) {
    return kVerifyNames[static_cast<int>(method)];
}

std::string OutcomeSentence(const Report& r) {
    char text[256];
    switch (r.outcome) {
        case Outcome::completed:
            return r.verification.method == VerifyMethod::none
                       ? "The erasure completed: every pass overwrote every sector without error."
                       : "The erasure completed: every pass overwrote every sector without error, "
                         "and the verification found what was written.";
        case Outcome::completedWithErrors:
            std::snprintf(text, sizeof text,
                          "The erasure ran to its end, but %llu sector transfers failed: those "
                          "sectors may still hold old data.",
                          static_cast<unsigned long long>(r.sectorErrors));
            return text;
        case Outcome::verificationFailed:
            std::snprintf(text, sizeof text,
                          "Verification failed: %llu sectors did not read back as written.",
                          static_cast<unsigned long long>(r.verification.mismatches +
                                                          r.verification.readErrors));
            return text;
        case Outcome::aborted:
            std::snprintf(text, sizeof text,
                          "The erasure was aborted at sector %llu of pass %u: the disk is only "
                          "partly erased.",
                          static_cast<unsigned long long>(r.abortedAtSector.value_or(0)),
                          r.abortedAtPass.value_or(0));
            return text;
        case Outcome::failed:
            return "The erasure failed" + (r.failure.empty() ? std::string() : ": " + r.failure) +
                   ". The disk is only partly erased.";
    }
    return {};
}

std::string FormatUtc(TimePoint time) {
    const std::time_t seconds = Clock::to_time_t(time);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<TimePoint> ParseUtc(const std::string& text) {
    int y, mo, d, h, mi, s;
    char z = 0;
    int used = 0;
    if (text.size() != 20 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &y, &mo, &d, &h, &mi, &s, &z,
                    &used) != 7 ||
        z != 'Z' || used != 20) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    if (!date.ok() || h > 23 || mi > 59 || s > 60 || h < 0 || mi < 0 || s < 0) {
        return std::nullopt;
    }
    return TimePoint{sys_days{date} + hours{h} + minutes{mi} + seconds{s}};
}

std::string ToJson(const Report& r) {
    json passes = json::array();
    for (const Pass& pass : r.passes)
        passes.push_back(PassJson(pass));
    json aborted = nullptr;
    if (r.abortedAtSector && r.abortedAtPass) {
        aborted = {{"sector", *r.abortedAtSector}, {"pass", *r.abortedAtPass}};
    }
    const json doc = {
        {"schema_version", kSchemaVersion},
        {"tool", {{"name", r.toolName}, {"version", r.toolVersion}}},
        {"host", r.host},
        {"operator", r.operatorName.empty() ? json(nullptr) : json(r.operatorName)},
        {"started_utc", TimeOrNull(r.started)},
        {"ended_utc", TimeOrNull(r.ended)},
        {"disk", DiskJson(r.disk)},
        {"sanitization", {{"type", r.sanitizationType}, {"method", r.sanitizationMethod}}},
        {"scheme",
         {{"name", r.schemeName},
          {"title", r.schemeTitle},
          {"passes", r.passCount},
          {"generator", r.generator}}},
        {"passes", passes},
        {"verification", VerificationJson(r.verification)},
        {"result",
         {{"outcome", OutcomeName(r.outcome)},
          {"text", OutcomeSentence(r)},
          {"sector_errors", r.sectorErrors},
          {"aborted_at", aborted},
          {"failure", r.failure.empty() ? json(nullptr) : json(r.failure)}}},
        {"log",
         {{"path", r.logPath},
          {"sha256", r.logSha256.empty() ? json(nullptr) : json(r.logSha256)}}},
        {"warnings", r.warnings},
    };
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<Report> FromJson(const std::string& text, std::string* error) {
    try {
        const json doc = json::parse(text);
        if (doc.at("schema_version").get<int>() != kSchemaVersion) {
            throw std::runtime_error("schema_version " + doc.at("schema_version").dump() +
                                     " is not " + std::to_string(kSchemaVersion));
        }
        Report r;
        r.toolName = doc.at("tool").at("name").get<std::string>();
        r.toolVersion = doc.at("tool").at("version").get<std::string>();
        r.host = doc.at("host").get<std::string>();
        if (!doc.at("operator").is_null())
            r.operatorName = doc.at("operator").get<std::string>();
        r.started = TimeFrom(doc.at("started_utc"));
        r.ended = TimeFrom(doc.at("ended_utc"));
        const json& disk = doc.at("disk");
        r.disk.device = disk.at("device").get<std::string>();
        r.disk.image = disk.at("image_file").get<bool>();
        r.disk.vendor = disk.at("vendor").get<std::string>();
        r.disk.model = disk.at("model").get<std::string>();
        r.disk.serial = disk.at("serial").get<std::string>();
        r.disk.firmware = disk.at("firmware").get<std::string>();
        r.disk.bus = disk.at("bus").get<std::string>();
        r.disk.sectors = Count(disk.at("sectors"));
        r.disk.sectorSize = Count<std::uint32_t>(disk.at("sector_size"));
        r.disk.media = disk.at("media").get<std::string>();
        r.sanitizationType = doc.at("sanitization").at("type").get<std::string>();
        r.sanitizationMethod = doc.at("sanitization").at("method").get<std::string>();
        const json& scheme = doc.at("scheme");
        r.schemeName = scheme.at("name").get<std::string>();
        r.schemeTitle = scheme.at("title").get<std::string>();
        r.passCount = Count<std::uint32_t>(scheme.at("passes"));
        r.generator = scheme.at("generator").get<std::string>();
        for (const json& p : doc.at("passes")) {
            Pass pass;
            pass.number = Count<std::uint32_t>(p.at("number"));
            pass.write = p.at("kind").get<std::string>() == "write";
            pass.pattern = p.at("pattern").get<std::string>();
            pass.started = TimeFrom(p.at("started_utc"));
            pass.ended = TimeFrom(p.at("ended_utc"));
            pass.bytes = Count(p.at("bytes"));
            pass.sectorErrors = Count(p.at("sector_errors"));
            pass.completed = p.at("completed").get<bool>();
            r.passes.push_back(pass);
        }
        const json& v = doc.at("verification");
        const auto method = EnumOf<VerifyMethod>(v.at("method").get<std::string>(), kVerifyNames);
        if (!method)
            throw std::runtime_error("unknown verification method");
        r.verification.method = *method;
        r.verification.sectorsChecked = Count(v.at("sectors_checked"));
        r.verification.mismatches = Count(v.at("mismatches"));
        r.verification.readErrors = Count(v.at("read_errors"));
        if (v.contains("sample")) {
            r.verification.subsections = Count(v.at("sample").at("subsections"));
            r.verification.sampledSectors =
                v.at("sample").at("sectors").get<std::vector<std::uint64_t>>();
        }
        const json& result = doc.at("result");
        const auto outcome =
            EnumOf<Outcome>(result.at("outcome").get<std::string>(), kOutcomeNames);
        if (!outcome)
            throw std::runtime_error("unknown outcome");
        r.outcome = *outcome;
        r.sectorErrors = Count(result.at("sector_errors"));
        if (!result.at("aborted_at").is_null()) {
            r.abortedAtSector = Count(result.at("aborted_at").at("sector"));
            r.abortedAtPass = Count<std::uint32_t>(result.at("aborted_at").at("pass"));
        }
        if (!result.at("failure").is_null())
            r.failure = result.at("failure").get<std::string>();
        r.logPath = doc.at("log").at("path").get<std::string>();
        if (!doc.at("log").at("sha256").is_null()) {
            r.logSha256 = doc.at("log").at("sha256").get<std::string>();
        }
        r.warnings = doc.at("warnings").get<std::vector<std::string>>();
        return r;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

std::string DeviceFileStem(const std::string& device) {
    std::string name = device.substr(device.find_last_of("/\\") + 1);
    if (name.empty() || name == "." || name == "..")
        name = "disk";
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain)
            c = '_';
    }
    return name;
}

std::string BaseName(const std::string& device, TimePoint started) {
    std::string name = DeviceFileStem(device);
    if (name.size() > 64)
        name.resize(64);
    std::string stamp = FormatUtc(started);  // 2026-12-21T03:04:12Z -> 20261221T030412Z
    std::string compact;
    for (char c : stamp) {
        if (c != '-' && c != ':')
            compact += c;
    }
    return name + "-" + compact;
}

}  // namespace report
