#include "model/DriveQuery.h"

#include "platform/StopGrace.h"

namespace brimvale {

void DriveQuery::noteLeftBehind() {
    platform::noteThreadLeftBehind();
}

} // namespace brimvale
