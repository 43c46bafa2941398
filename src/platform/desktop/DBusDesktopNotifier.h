#pragma once

#include "platform/desktop/BusConnection.h"
#include "platform/desktop/DesktopNotifier.h"

#include <QObject>
#include <QString>
#include <optional>

namespace brimvale::platform {

// Posts through org.freedesktop.Notifications on the session bus: summary "Brimvale", the message
// as body, the default sound. A failed post writes "Notification error: <error>" to standard
// output and nothing else.
class DBusDesktopNotifier final : public QObject, public DesktopNotifier {
public:
    // Without an address: the user's session bus.
    explicit DBusDesktopNotifier(std::optional<QString> busAddress = std::nullopt, QObject* parent = nullptr);

    std::string post(const std::string& message) override;

    // Posts whose answer has not arrived yet.
    int pendingPostCount() const { return pending_; }

private:
    void reportFailure(const QString& description);

    BusConnection bus_;
    int pending_ = 0;
};

} // namespace brimvale::platform
