// Tests use the platform layer's forwarding backend under their own namespace.
#pragma once

#include "sys/forwarding_platform.h"

namespace zeltest {
using ForwardingPlatform = sys::ForwardingPlatform;
}  // namespace zeltest
