// Table-driven tests name each row of a case table by its `name` field: in the test's name,
// and wherever GoogleTest prints the parameter (the test listing CTest shows, failure
// messages), where it would otherwise dump the row's bytes.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace zeltest {

/// A table row with a `name` text.
template <class Case>
concept NamedCase = requires(const Case& c) {
    std::string_view(c.name);
};

/// The name printer of INSTANTIATE_TEST_SUITE_P over a case table: the row's name.
struct CaseName {
    template <NamedCase Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

/// Prints a table row as its name. A test file brings it into the namespace of its Case
/// structs with `using zeltest::PrintTo;`, where GoogleTest's printer finds it; being
/// constrained, it wins over GoogleTest's catch-all byte dump.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace zeltest
