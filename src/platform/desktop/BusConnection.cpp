#include "platform/desktop/BusConnection.h"

#include <QAtomicInt>

namespace brimvale::platform {

BusConnection::BusConnection(QDBusConnection::BusType type, std::optional<QString> address)
    : type_(type), address_(std::move(address)) {}

BusConnection::~BusConnection() {
    drop();
}

QDBusConnection& BusConnection::get() {
    if (connection_ && !connection_->isConnected()) {
        drop();
    }
    if (!connection_) {
        // Each connection gets its own name: Qt shares connections by name, and a shared one could
        // be closed by another owner.
        static QAtomicInt counter;
        name_ = QStringLiteral("brimvale-bus-%1").arg(counter.fetchAndAddRelaxed(1));
        connection_ = address_ ? QDBusConnection::connectToBus(*address_, name_)
                               : QDBusConnection::connectToBus(type_, name_);
    }
    return *connection_;
}

void BusConnection::drop() {
    connection_.reset();
    if (!name_.isEmpty()) {
        QDBusConnection::disconnectFromBus(name_);
        name_.clear();
    }
}

} // namespace brimvale::platform
