#pragma once

#include <string>

namespace brimvale::platform {

// Posts a user notification. Main thread only.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    // Posts at once and returns without waiting. Returns the notification's own identifier,
    // "brimvale.batch." followed by a new upper-case UUID, so no notification replaces another.
    virtual std::string post(const std::string& message) = 0;
};

} // namespace brimvale::platform
