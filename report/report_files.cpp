#include "report/report_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "report/certificate_pdf.h"
#include "report/report_signing.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace report {

namespace fs = std::filesystem;

namespace {

std::string SystemError(int code) {
    return std::strerror(code);
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

}  // namespace

bool WriteNewFile(const std::string& path, const std::string& bytes, std::string* error) {
#if defined(_WIN32)
    const int fd = _wopen(fs::path(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        if (error)
            *error = "cannot create " + path + ": " + SystemError(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
#if defined(_WIN32)
        const int n = _write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
#else
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
#endif
        if (n <= 0) {
            if (error)
                *error = "cannot write " + path + ": " + SystemError(n < 0 ? errno : ENOSPC);
#if defined(_WIN32)
            _close(fd);
#else
            close(fd);
#endif
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
#if defined(_WIN32)
    const bool flushed = _commit(fd) == 0;
    const bool closed = _close(fd) == 0;
#else
    const bool flushed = fsync(fd) == 0;
    const bool closed = close(fd) == 0;
#endif
    if (!flushed || !closed) {
        if (error)
            *error = "cannot write " + path + ": " + SystemError(errno);
        return false;
    }
    return true;
}

bool EnsureDirectory(const std::string& directory, std::string* error) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(directory, ec);
    if (status.type() == fs::file_type::directory)
        return true;
    if (status.type() != fs::file_type::not_found) {
        if (error)
            *error = directory + " is not a folder";
        return false;
    }
    fs::create_directories(directory, ec);
    if (ec) {
        if (error)
            *error = "cannot create the folder " + directory + ": " + ec.message();
        return false;
    }
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace, ec);
    return true;
}

std::optional<SavedReport> SaveReport(const Report& report, const SaveOptions& options,
                                      std::string* error) {
    if (!EnsureDirectory(options.directory, error))
        return std::nullopt;
    const std::string json = ToJson(report);
    std::optional<Signature> signature;
    if (!options.signKey.empty()) {
        signature = Sign(json, options.signKey, error);
        if (!signature)
            return std::nullopt;
    }
    const std::string base =
        (fs::path(options.directory) / BaseName(report.disk.device, report.started)).string();
    SavedReport saved;
    for (int n = 1; n < 1000; ++n) {
        const std::string stem = n == 1 ? base : base + "-" + std::to_string(n);
        if (Exists(stem + ".json.sig") || Exists(stem + ".pdf"))
            continue;
        std::string why;
        if (!WriteNewFile(stem + ".json", json, &why)) {
            if (Exists(stem + ".json"))
                continue;  // taken meanwhile: the next name
            if (error)
                *error = why;
            return std::nullopt;
        }
        saved.json = stem + ".json";
        if (signature) {
            saved.fingerprint = signature->Fingerprint();
            saved.signature = stem + ".json.sig";
            if (!WriteNewFile(saved.signature, signature->ToText(), error))
                return std::nullopt;
        }
        // A build without the PDF writer (the Windows cross build) keeps the JSON and its
        // signature: the record of the run is there, its certificate for people is not.
        if (options.pdf && CertificatePdfAvailable()) {
            saved.pdf = stem + ".pdf";
            if (!WriteCertificatePdf(report, saved.pdf, saved.fingerprint, error)) {
                return std::nullopt;
            }
        }
        return saved;
    }
    if (error)
        *error = "no free report name for " + base;
    return std::nullopt;
}

}  // namespace report
