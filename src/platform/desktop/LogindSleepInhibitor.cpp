/*
 * Keeps the machine awake by holding a descriptor from logind: acquire asks for it over the system
 * bus and keeps a duplicate, and release closes that duplicate. No message is needed to end the
 * inhibitor.
 */
#include "platform/desktop/LogindSleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <fcntl.h>

namespace brimvale::platform {

LogindSleepInhibitor::LogindSleepInhibitor(std::optional<QString> busAddress,
                                           std::chrono::milliseconds callTimeout)
    : bus_(QDBusConnection::SystemBus, std::move(busAddress)), callTimeout_(callTimeout) {}

LogindSleepInhibitor::~LogindSleepInhibitor() {
    release();
}

bool LogindSleepInhibitor::acquire() {
    // A repeated call keeps the one inhibitor, so a single release ends it however often acquire
    // was called.
    if (inhibitor_) {
        return true;
    }
    QDBusConnection& connection = bus_.get();
    // The inhibitor is itself a descriptor, so a bus that cannot pass descriptors is of no use
    // here.
    if (!connection.isConnected() ||
        !(connection.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Brimvale")
         << QStringLiteral("Brimvale copy in progress") << QStringLiteral("block");
    // Blocks the calling thread until logind answers or `callTimeout_` runs out, two seconds by
    // default.
    const QDBusMessage reply = connection.call(call, QDBus::Block, static_cast<int>(callTimeout_.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!descriptor.isValid()) {
        return false;
    }
    // The message's copy closes with the message; ours must outlive it.
    const int held = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        return false;
    }
    inhibitor_.reset(held);
    return true;
}

void LogindSleepInhibitor::release() {
    inhibitor_.reset();
}

} // namespace brimvale::platform
