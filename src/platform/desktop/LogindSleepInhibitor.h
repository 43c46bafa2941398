#pragma once

#include "platform/UniqueFd.h"
#include "platform/desktop/BusConnection.h"
#include "platform/desktop/SleepInhibitor.h"

#include <QString>
#include <chrono>
#include <optional>

namespace brimvale::platform {

// Asks logind for a "sleep:idle" block inhibitor on the system bus. logind holds the inhibitor for
// as long as the descriptor it returns stays open, so holding means keeping that descriptor.
class LogindSleepInhibitor final : public SleepInhibitor {
public:
    // Without an address: the system bus.
    explicit LogindSleepInhibitor(std::optional<QString> busAddress = std::nullopt,
                                  std::chrono::milliseconds callTimeout = std::chrono::seconds(2));
    ~LogindSleepInhibitor() override; // releases a held inhibitor

    bool acquire() override;
    void release() override;
    bool isHeld() const override { return static_cast<bool>(inhibitor_); }

private:
    BusConnection bus_;
    std::chrono::milliseconds callTimeout_;
    UniqueFd inhibitor_;
};

} // namespace brimvale::platform
