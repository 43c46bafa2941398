/*
 * Sends each message as an asynchronous Notify call and returns its identifier without waiting for
 * the answer. Both a missing bus and an error reply end in reportFailure from the event loop, and
 * `pending_` counts the posts still on their way there. An event loop must therefore run for
 * failures to be written and the count to fall.
 */
#include "platform/desktop/DBusDesktopNotifier.h"

#include "platform/Uuid.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMetaObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

namespace brimvale::platform {

DBusDesktopNotifier::DBusDesktopNotifier(std::optional<QString> busAddress, QObject* parent)
    : QObject(parent), bus_(QDBusConnection::SessionBus, std::move(busAddress)) {}

std::string DBusDesktopNotifier::post(const std::string& message) {
    const std::string identifier = "brimvale.batch." + Uuid::random().toString();
    QDBusConnection& connection = bus_.get();
    if (!connection.isConnected()) {
        // Reported later, as a bus error would be, so callers see one order of events.
        ++pending_;
        QMetaObject::invokeMethod(
            this,
            [this, error = connection.lastError().message()] {
                --pending_;
                reportFailure(error.isEmpty() ? QStringLiteral("The session bus is not available.") : error);
            },
            Qt::QueuedConnection);
        // The identifier is returned even though the post will fail; the caller learns of that
        // only through the output.
        return identifier;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), false);
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The notification protocol has no identifier of the caller's; this hint carries ours.
    hints.insert(QStringLiteral("x-brimvale-id"), QString::fromStdString(identifier));
    // The argument types must match the protocol's signature, hence 0u and not 0. The zero
    // replaces no earlier notification, the empty strings and list mean no icon and no actions,
    // and -1 leaves the display time to the server.
    call << QStringLiteral("Brimvale") << 0u << QString() << QStringLiteral("Brimvale")
         << QString::fromStdString(message) << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, serviceReplyTimeoutMs), this);
    ++pending_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // Deleted later because the watcher is still emitting this signal.
        finished->deleteLater();
        --pending_;
        if (finished->isError()) {
            reportFailure(finished->error().message());
        }
    });
    return identifier;
}

void DBusDesktopNotifier::reportFailure(const QString& description) {
    const std::string line = "Notification error: " + description.toStdString() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed at once, as standard output is buffered when it goes to a pipe or file.
    std::fflush(stdout);
}

} // namespace brimvale::platform
