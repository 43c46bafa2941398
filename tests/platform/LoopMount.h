#pragma once

#include "support/Mounts.h"

namespace brimvale::platform::testing {

using testsupport::LoopMount;
using testsupport::loopMountUnavailableReason;
using testsupport::TmpfsMount;

} // namespace brimvale::platform::testing
