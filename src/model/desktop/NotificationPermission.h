#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace brimvale {

// Whether the desktop's notification service can be reached. On Linux a reachable service is the
// permission to post.
struct NotificationPermissionOutcome {
    enum class Status {
        authorized, // the service answered
        noBus,      // no session bus to ask
        noServer,   // the bus is there, nobody owns the notification service
        failed,     // the question itself failed (time-out, access refused, ...)
    };
    Status status = Status::failed;
    // For failed: the bus's description of the failure.
    std::string errorDescription;
};

// The seam the model asks; the answer arrives later, on the thread that asked.
class NotificationPermissionService {
public:
    virtual ~NotificationPermissionService() = default;
    virtual void requestAuthorization(std::function<void(NotificationPermissionOutcome)> completion) = 0;
};

// Asks org.freedesktop.Notifications on the session bus (or on a bus at a given address).
class DBusNotificationPermission final : public QObject, public NotificationPermissionService {
    Q_OBJECT
public:
    // Without an address: the user's session bus.
    explicit DBusNotificationPermission(std::optional<QString> busAddress = std::nullopt,
                                        QObject* parent = nullptr);
    ~DBusNotificationPermission() override;

    void requestAuthorization(std::function<void(NotificationPermissionOutcome)> completion) override;

    // Requests whose answer has not arrived yet.
    int pendingRequestCount() const { return pending_; }

private:
    // Connects on first use, so creating the model never touches the bus.
    QDBusConnection& connection();

    std::optional<QString> busAddress_;
    std::optional<QDBusConnection> connection_;
    QString privateConnectionName_;
    int pending_ = 0;
};

} // namespace brimvale
