/*
 * Forwards the model's desktop requests to the platform services, which this object shares
 * ownership of; when it holds no services, opening a file reports false.
 */
#include "model/DesktopServicesActions.h"

namespace brimvale {

DesktopServicesActions::DesktopServicesActions(std::shared_ptr<platform::DesktopServices> services)
    : services_(std::move(services)) {}

bool DesktopServicesActions::openFile(const std::filesystem::path& file) {
    return services_ && services_->openFile(file);
}

void DesktopServicesActions::revealItems(const std::vector<std::filesystem::path>& items,
                                         std::function<void()> failed) {
    if (services_) {
        services_->revealItems(items, std::move(failed));
    }
}

} // namespace brimvale
