#pragma once

#include "platform/desktop/BusConnection.h"
#include "platform/desktop/DesktopServices.h"

#include <QObject>
#include <QString>
#include <optional>

namespace brimvale::platform {

// Reveals through org.freedesktop.FileManager1.ShowItems on the session bus, falling back to
// opening the containing folders; opens files through QDesktopServices.
class DBusDesktopServices final : public QObject, public DesktopServices {
public:
    // Without an address: the user's session bus.
    explicit DBusDesktopServices(std::optional<QString> busAddress = std::nullopt, QObject* parent = nullptr);

    bool openFile(const std::filesystem::path& file) override;
    void revealItems(const std::vector<std::filesystem::path>& items, std::function<void()> failed) override;

    // Reveal requests whose answer has not arrived yet.
    int pendingRevealCount() const { return pending_; }

private:
    // False when some folder could not be opened.
    bool openContainingFolders(const std::vector<std::filesystem::path>& items);

    BusConnection bus_;
    int pending_ = 0;
};

} // namespace brimvale::platform
