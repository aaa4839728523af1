#include "disk_order.h"

#include <algorithm>

namespace sys::host {

namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// The run of characters of one kind (digits or not) that starts at `at`.
std::string_view RunAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    const bool digits = IsDigit(text[at]);
    while (end < text.size() && IsDigit(text[end]) == digits)
        ++end;
    return text.substr(at, end - at);
}
}  // namespace

bool NaturalNameLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::string_view ra = RunAt(a, i);
        const std::string_view rb = RunAt(b, j);
        const bool da = IsDigit(ra[0]), db = IsDigit(rb[0]);
        if (da && db) {
            // By value: without leading zeros the longer run is the larger number.
            const std::string_view va = ra.substr(std::min(ra.find_first_not_of('0'), ra.size()));
            const std::string_view vb = rb.substr(std::min(rb.find_first_not_of('0'), rb.size()));
            if (va.size() != vb.size())
                return va.size() < vb.size();
            if (va != vb)
                return va < vb;
            if (ra.size() != rb.size())
                return ra.size() < rb.size();  // "01" after "1": some order, always the same
        } else if (da != db) {
            return da;  // digits before letters: "sd1" < "sda"
        } else if (ra != rb) {
            // Letters: where one run is a prefix family of the same kind ("sd" + "z" against
            // "sd" + "aa") the kernel's numbering puts the shorter run first; runs that differ
            // earlier compare by their bytes.
            const std::size_t common = std::min(ra.size(), rb.size());
            const std::size_t k =
                std::mismatch(ra.begin(), ra.begin() + common, rb.begin()).first - ra.begin();
            if (k == common)
                return ra.size() < rb.size();
            const bool lastRuns = i + ra.size() == a.size() && j + rb.size() == b.size();
            if (lastRuns && k > 0 && ra.size() != rb.size())
                return ra.size() < rb.size();
            return ra[k] < rb[k];
        }
        i += ra.size();
        j += rb.size();
    }
    return a.size() - i < b.size() - j;
}

}  // namespace sys::host
