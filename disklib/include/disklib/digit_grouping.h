// Digit grouping of counts as the disk list and the drive summary show them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "disklib/disklib_export.h"

/// `digits` with a comma before every group of three counted from the right and none at
/// either end ("1234567" gives "1,234,567"); the text is grouped as it stands, a sign
/// included, as the dialog groups a formatted number.
ZELDISKLIB_API std::u16string GroupDigits(std::u16string_view digits);

/// The decimal digits of `value`, grouped as GroupDigits groups them.
ZELDISKLIB_API std::u16string GroupedDecimal(std::int64_t value);
