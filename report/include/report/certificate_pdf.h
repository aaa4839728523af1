// The erase report as a certificate for people: an A4 PDF with the disk, the method, every
// pass, the verification, the result in words and lines for the operator's and a validator's
// signatures.
#pragma once

#include <string>

#include "engine/run_report.h"

namespace report {

/// True when this build can draw certificates (it has Qt's PDF writer).
bool CertificatePdfAvailable();

/// Writes the certificate of `report` to `path` (which must not exist yet; it is created
/// without following a symlink). `fingerprint` names the key that signed the JSON, empty when
/// it is unsigned. Works without a display: when the program has no Qt application object
/// yet, an offscreen one is made for the drawing. False, with `error` set, when the file
/// cannot be written.
bool WriteCertificatePdf(const Report& report, const std::string& path,
                         const std::string& fingerprint, std::string* error);

/// The certificate as PDF bytes (what WriteCertificatePdf writes).
std::string CertificatePdfBytes(const Report& report, const std::string& fingerprint);

}  // namespace report
