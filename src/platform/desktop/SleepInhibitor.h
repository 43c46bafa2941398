#pragma once

namespace brimvale::platform {

// Keeps the machine from idle sleep while it is held. Main thread only.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;

    // Takes the assertion unless it is held already. False when it cannot be taken now (no bus, no
    // power manager, refused); that is not an error, and the next call tries again.
    virtual bool acquire() = 0;
    // Lets the machine sleep again; nothing happens when nothing is held.
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
};

} // namespace brimvale::platform
