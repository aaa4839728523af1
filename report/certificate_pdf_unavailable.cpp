#include "report/certificate_pdf.h"

namespace report {

bool CertificatePdfAvailable() {
    return false;
}

std::string CertificatePdfBytes(const Report&, const std::string&) {
    return {};
}

bool WriteCertificatePdf(const Report&, const std::string&, const std::string&,
                         std::string* error) {
    if (error)
        *error = "this build cannot write PDF certificates";
    return false;
}

}  // namespace report
