/*
 * Tests whether the notification service can be reached by asking for its server information,
 * which posts nothing. The connection is made on the first request and then reused. Every answer,
 * even that there is no bus, is delivered through the event loop, so the asking thread must run
 * one. pending_ rises with each request and falls just before its completion runs.
 */
#include "model/desktop/NotificationPermission.h"

#include <QAtomicInt>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMetaObject>
#include <QPointer>

namespace brimvale {

namespace {

// A service that stays silent this long is reported as failed.
constexpr int replyTimeoutMs = 5000;

} // namespace

DBusNotificationPermission::DBusNotificationPermission(std::optional<QString> busAddress, QObject* parent)
    : QObject(parent), busAddress_(std::move(busAddress)) {}

QDBusConnection& DBusNotificationPermission::connection() {
    if (!connection_) {
        if (busAddress_) {
            // Qt shares connections by name, so the counter gives each object a connection of its
            // own, which it can close without cutting off another.
            static QAtomicInt counter;
            privateConnectionName_ =
                QStringLiteral("brimvale-notification-permission-%1").arg(counter.fetchAndAddRelaxed(1));
            connection_ = QDBusConnection::connectToBus(*busAddress_, privateConnectionName_);
        } else {
            connection_ = QDBusConnection::sessionBus();
        }
    }
    return *connection_;
}

DBusNotificationPermission::~DBusNotificationPermission() {
    // Only a private connection is closed; the session bus connection is shared with the rest of
    // the process.
    if (!privateConnectionName_.isEmpty()) {
        QDBusConnection::disconnectFromBus(privateConnectionName_);
    }
}

void DBusNotificationPermission::requestAuthorization(
    std::function<void(NotificationPermissionOutcome)> completion) {
    using Status = NotificationPermissionOutcome::Status;
    if (!connection().isConnected()) {
        // Answer later, as the bus would, so callers see one order of events.
        ++pending_;
        // With this object as the context, the queued call is dropped if the object is destroyed
        // first, and the completion never runs.
        QMetaObject::invokeMethod(
            this,
            [this, completion = std::move(completion)] {
                --pending_;
                completion({Status::noBus, {}});
            },
            Qt::QueuedConnection);
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    // The watcher is a child of this object, so destroying the object also abandons the answer.
    auto* watcher = new QDBusPendingCallWatcher(connection().asyncCall(call, replyTimeoutMs), this);
    ++pending_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, completion = std::move(completion)](QDBusPendingCallWatcher* finished) {
                // The watcher is still emitting its signal here, so it must not be deleted at
                // once.
                finished->deleteLater();
                --pending_;
                NotificationPermissionOutcome outcome{Status::authorized, {}};
                if (finished->isError()) {
                    const QDBusError error = finished->error();
                    // The bus replied, but no service owns the name.
                    if (error.type() == QDBusError::ServiceUnknown) {
                        outcome.status = Status::noServer;
                    } else if (error.type() == QDBusError::Disconnected ||
                               error.type() == QDBusError::NoServer) {
                        outcome.status = Status::noBus;
                    } else {
                        outcome.status = Status::failed;
                        outcome.errorDescription = error.message().toStdString();
                    }
                }
                completion(std::move(outcome));
            });
}

} // namespace brimvale
