#pragma once

#include "model/DesktopActions.h"
#include "platform/desktop/DesktopServices.h"

#include <memory>

namespace brimvale {

// The model's desktop actions carried out by the platform's desktop services.
class DesktopServicesActions final : public DesktopActions {
public:
    explicit DesktopServicesActions(std::shared_ptr<platform::DesktopServices> services);

    bool openFile(const std::filesystem::path& file) override;
    void revealItems(const std::vector<std::filesystem::path>& items, std::function<void()> failed) override;

private:
    std::shared_ptr<platform::DesktopServices> services_;
};

} // namespace brimvale
