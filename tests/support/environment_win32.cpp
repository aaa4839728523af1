// The C library's own copy of the environment is what getenv and _tzset read.
#include <stdlib.h>
#include <time.h>

#include "environment.h"

namespace zeltest {

void SetEnv(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
}

void UnsetEnv(const std::string& name) {
    ::_putenv_s(name.c_str(), "");  // an empty value removes the variable
}

void ReloadTimeZone() {
    ::_tzset();
}

}  // namespace zeltest
