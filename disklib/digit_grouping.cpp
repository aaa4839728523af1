#include "disklib/digit_grouping.h"

std::u16string GroupDigits(std::u16string_view digits) {
    std::u16string text(digits);
    // The first group holds length mod 3 digits (three when that is 0); a comma goes before
    // every later group. Each step of 4 passes three digits and the comma just inserted.
    std::size_t p = text.size() % 3;
    while (p < text.size()) {
        if (p != 0)
            text.insert(p, 1, u',');
        p += p == 0 ? 3 : 4;
    }
    return text;
}

std::u16string GroupedDecimal(std::int64_t value) {
    const std::string decimal = std::to_string(value);
    return GroupDigits(std::u16string(decimal.begin(), decimal.end()));
}
