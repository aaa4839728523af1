// Setting the process environment from a test (the C++ library can only read it).
#pragma once

#include <string>

namespace zeltest {

/// Sets a variable of the process environment (getenv and the C library see it at once).
void SetEnv(const std::string& name, const std::string& value);
/// Removes a variable of the process environment.
void UnsetEnv(const std::string& name);
/// Re-reads TZ into the C library's local time.
void ReloadTimeZone();

}  // namespace zeltest
